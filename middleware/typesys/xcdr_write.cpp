// XCDR1 / XCDR2 encoder driven by the codec ops.
#include <cstring>

#include "middleware/typesys/byte_order.h"
#include "middleware/typesys/xcdr.h"
#include "types/sequence.h"

namespace DDS {
namespace typesys {
namespace {

[[noreturn]] void fail(CodecFailure f) { throw CodecError{f}; }

// Encodes one sample by moving pos_ forward through the buffer. Swap is fixed at compile time, so
// the byte-order choice costs nothing per value. Growing the buffer can move it, so places to fill
// in later are kept as offsets, not pointers.
template <bool Swap>
class Writer {
 public:
  // pos is both the first byte to write and the first alignment origin. It must not exceed
  // out->cap, because ensure() subtracts it from the capacity without a check. version must be 1
  // or 2, since it indexes the struct plans.
  Writer(OutBuffer* out, size_t pos, uint32_t version)
      : out_(out), data_(out->data), cap_(out->cap), pos_(pos), origin_(pos), version_(version) {}

  size_t pos() const { return pos_; }

  void write_value(const TypeNode* t, const uint8_t* addr) {
    if (is_primitive(t->kind) || t->kind == Kind::Bitmask) {
      put_prim(t->size, wire_align(t->size, version_), addr);
      return;
    }
    switch (t->kind) {
      case Kind::Enum: put_enum(t->enum_wire_size, addr); break;
      case Kind::Union: write_union(t, addr); break;
      case Kind::Optional: write_optional(t, addr); break;
      case Kind::String: write_string(t, addr); break;
      case Kind::Sequence: write_sequence(t, addr); break;
      case Kind::Array: write_array(t, addr); break;
      case Kind::Struct: write_struct(t, addr); break;
      default: fail(CodecFailure::Unsupported);
    }
  }

  // Picks the layout from version and extensibility: plain members, a DHEADER before plain
  // members, a DHEADER before EMHEADER members, or an XCDR1 parameter list. An XCDR1 appendable
  // record is laid out like a final one.
  void write_struct(const TypeNode* rec, const uint8_t* base) {
    const StructPlan& plan = *rec->plan[version_ - 1];
    if (plan.ext == Extensibility::Final || (version_ == 1 && plan.ext == Extensibility::Appendable)) {
      run_ops(plan, base);
    } else if (plan.ext == Extensibility::Appendable) {
      size_t dheader = reserve4();
      run_ops(plan, base);
      // The DHEADER holds the size of what follows it, not of itself: with the header at offset 4
      // and the body ending at 20, it gets 20 - 4 - 4 = 12.
      patch4(dheader, static_cast<uint32_t>(pos_ - dheader - 4));
    } else if (version_ == 2) {
      size_t dheader = reserve4();
      for (const Op& op : plan.ops) write_member(op, base);
      patch4(dheader, static_cast<uint32_t>(pos_ - dheader - 4));
    } else {
      for (const Op& op : plan.ops) write_pl1_member(op, base);
      // A parameter list ends with a 4-aligned sentinel id and a zero length. Every parameter
      // moves the origin by a multiple of 4, so this alignment is the same whichever parameter
      // came last.
      pad(4);
      put(kPidSentinel);
      put(static_cast<uint16_t>(0));
    }
  }

 private:
  // Makes room for n more bytes at pos_. Comparing with cap_ - pos_ avoids the wrap that pos_ + n
  // could have, and relies on pos_ <= cap_. A buffer without a vector is fixed in size and fails
  // instead of growing.
  void ensure(size_t n) {
    if (n <= cap_ - pos_) return;
    if (!out_->vec) fail(CodecFailure::Overflow);
    // Doubles the capacity unless that is too little: cap 256, pos 250 and n 10 give 512, while n
    // 1000 gives 250 + 1000 + 256 = 1506.
    size_t want = cap_ * 2 > pos_ + n ? cap_ * 2 : pos_ + n + 256;
    out_->vec->resize(want);
    // resize may reallocate, so the cached pointer and size are renewed here, and in out_ too,
    // because encode_payload goes on using them after the writer is done.
    data_ = out_->data = out_->vec->data();
    cap_ = out_->cap = out_->vec->size();
  }

  // Aligns relative to origin_, not to the buffer start. The alignment must be a power of two: 5
  // bytes past the origin with a = 4 gives (0 - 5) & 3 = 3 bytes. They are zeroed because a reused
  // buffer may hold old data.
  void pad(uint32_t a) {
    size_t p = (0 - (pos_ - origin_)) & (a - 1);
    if (p) {
      ensure(p);
      std::memset(data_ + pos_, 0, p);
      pos_ += p;
    }
  }

  // Writes at pos_ without aligning; callers pad first where the format needs it.
  template <typename T>
  void put(T v) {
    ensure(sizeof v);
    v = to_order<Swap>(v);
    std::memcpy(data_ + pos_, &v, sizeof v);
    pos_ += sizeof v;
  }

  // Leaves a 4-aligned gap for a header whose value is known only after the body is written. The
  // gap's bytes are unset until patch4() fills them, so each reservation needs its patch.
  size_t reserve4() {
    pad(4);
    ensure(4);
    size_t at = pos_;
    pos_ += 4;
    return at;
  }

  void patch4(size_t at, uint32_t v) {
    v = to_order<Swap>(v);
    std::memcpy(data_ + at, &v, 4);
  }

  void put_prim(uint32_t size, uint32_t align, const uint8_t* addr) {
    pad(align);
    ensure(size);
    std::memcpy(data_ + pos_, addr, size);
    // The swap runs on the copy in the buffer, so the caller's sample is not altered.
    if (Swap) swap_in_place(data_ + pos_, size, 1);
    pos_ += size;
  }

  // An enum takes 4 bytes in memory but 1, 2 or 4 on the wire. Narrowing keeps the low bits, so -1
  // with a wire size of 1 becomes 0xff.
  void put_enum(uint32_t wire, const uint8_t* addr) {
    int32_t v;
    std::memcpy(&v, addr, 4);
    pad(wire);
    if (wire == 1) put(static_cast<uint8_t>(v));
    else if (wire == 2) put(static_cast<uint16_t>(v));
    else put(static_cast<uint32_t>(v));
  }

  void put_array(const void* src, uint32_t size, uint32_t count) {
    size_t bytes = static_cast<size_t>(size) * count;
    pad(wire_align(size, version_));
    ensure(bytes);
    std::memcpy(data_ + pos_, src, bytes);
    if (Swap) swap_in_place(data_ + pos_, size, count);
    pos_ += bytes;
  }

  // The length on the wire counts the terminating NUL: "abc" is written as 4, then its three
  // letters and 0. A null pointer is written as an empty string, length 1.
  void write_string(const TypeNode* t, const uint8_t* addr) {
    const char* s;
    std::memcpy(&s, addr, sizeof s);
    size_t n = s ? std::strlen(s) : 0;
    // The bound counts characters without the NUL, and a bound of 0 means no limit. The second
    // test keeps n + 1 from wrapping to 0 in 32 bits.
    if ((t->bound && n > t->bound) || n >= 0xffffffffu) fail(CodecFailure::BadValue);
    pad(4);
    // One reservation covers length, text and NUL, as the text and NUL below are stored without a
    // check of their own.
    ensure(4 + n + 1);
    put(static_cast<uint32_t>(n + 1));
    if (n) std::memcpy(data_ + pos_, s, n);
    data_[pos_ + n] = 0;
    pos_ += n + 1;
  }

  void write_elements(const TypeNode* e, const uint8_t* buf, uint32_t count) {
    // A nonzero flat size means the elements can go out as one block copy; otherwise each is
    // encoded alone, stepping by its size in memory.
    if (uint32_t fs = flat_element_size(e, version_)) {
      put_array(buf, fs, count);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) write_value(e, buf + static_cast<size_t>(i) * e->size);
  }

  // A null sequence pointer is encoded as length 0, but a nonzero length without a buffer is
  // rejected.
  void write_sequence(const TypeNode* t, const uint8_t* addr) {
    const UntypedSequence* seq;
    std::memcpy(&seq, addr, sizeof seq);
    uint32_t n = seq ? seq->length : 0;
    if (t->bound && n > t->bound) fail(CodecFailure::BadValue);
    if (n && !seq->buffer) fail(CodecFailure::BadValue);
    bool dheader = version_ == 2 && !xcdr2_primitive(t->element);
    size_t dh = dheader ? reserve4() : 0;
    pad(4);
    put(n);
    if (n) write_elements(t->element, static_cast<const uint8_t*>(seq->buffer), n);
    // The size includes the length word, so an empty XCDR2 sequence of structs is a DHEADER of 4
    // followed by a length of 0.
    if (dheader) patch4(dh, static_cast<uint32_t>(pos_ - dh - 4));
  }

  // The array is flattened first, so several dimensions share one DHEADER. No element count is
  // written, since the type fixes it.
  void write_array(const TypeNode* t, const uint8_t* addr) {
    const FlatArray flat = flatten_array(t);
    bool dheader = version_ == 2 && !xcdr2_primitive(flat.element);
    size_t dh = dheader ? reserve4() : 0;
    write_elements(flat.element, addr, static_cast<uint32_t>(flat.count));
    if (dheader) patch4(dh, static_cast<uint32_t>(pos_ - dh - 4));
  }

  void write_union(const TypeNode* t, const uint8_t* addr) {
    const bool dheader = version_ == 2 && t->ext != Extensibility::Final;
    size_t dh = dheader ? reserve4() : 0;
    write_value(t->discriminator, addr);
    // The discriminator sits at the start of the union in memory. When its value selects no
    // branch, it is written alone.
    if (const Member* branch = t->branch_for(load_discriminator(t, addr))) write_value(branch->type, addr + t->value_offset);
    if (dheader) patch4(dh, static_cast<uint32_t>(pos_ - dh - 4));
  }

  void write_optional(const TypeNode* t, const uint8_t* addr) {
    const uint8_t* value;
    std::memcpy(&value, addr, sizeof value);
    put(static_cast<uint8_t>(value ? 1 : 0));
    if (value) write_value(t->element, value);
  }

  void exec(const Op& op, const uint8_t* base) {
    const uint8_t* addr = base + op.offset;
    switch (op.kind) {
      case OpKind::Prim: put_prim(op.size, op.align, addr); break;
      case OpKind::EnumNarrow: put_enum(op.size, addr); break;
      case OpKind::PrimArray: put_array(addr, op.size, op.count); break;
      case OpKind::String: write_string(op.node, addr); break;
      case OpKind::Sequence: write_sequence(op.node, addr); break;
      case OpKind::Array: write_array(op.node, addr); break;
      case OpKind::Struct: write_struct(op.node, addr); break;
      case OpKind::Union: write_union(op.node, addr); break;
      case OpKind::Optional: write_optional(op.node, addr); break;
      case OpKind::Block: break;  // parts follow
    }
  }

  // A member's value; an optional one is written without its flag (only
  // present ones are written at all).
  void member_value(const Op& op, const uint8_t* base) {
    if (op.kind != OpKind::Optional) {
      exec(op, base);
      return;
    }
    const uint8_t* value;
    std::memcpy(&value, base + op.offset, sizeof value);
    // Follows the pointer without a test: both callers have already returned for absent members.
    write_value(op.node->element, value);
  }

  static bool absent(const Op& op, const uint8_t* base) {
    if (op.kind != OpKind::Optional) return false;
    const void* value;
    std::memcpy(&value, base + op.offset, sizeof value);
    return value == nullptr;
  }

  // Runs the ops in order. A Block op stands before the op.sub ops it covers, and copies them all
  // at once when memory and wire layout agree.
  void run_ops(const StructPlan& plan, const uint8_t* base) {
    const Op* ops = plan.ops.data();
    const size_t n = plan.ops.size();
    for (size_t i = 0; i < n; ++i) {
      const Op& op = ops[i];
      if (op.kind == OpKind::Block) {
        if (!Swap) {
          pad(op.size);
          // The copy is right only if stream position and memory offset agree modulo op.align, so
          // that inner padding falls in the same places. With align 8, position 16 and offset 8
          // match; position 8 and offset 4 do not, and the parts then run one by one, as they do
          // when swapping.
          if ((((pos_ - origin_) - op.offset) & (op.align - 1u)) == 0) {
            ensure(op.count);
            std::memcpy(data_ + pos_, base + op.offset, op.count);
            pos_ += op.count;
            // Skips the parts just copied; the loop's own increment steps past the Block op
            // itself.
            i += op.sub;
          }
        }
        continue;
      }
      exec(op, base);
    }
  }

  // One member of a mutable record: EMHEADER, NEXTINT when the length code
  // asks for it, the value.
  void write_member(const Op& op, const uint8_t* base) {
    if (absent(op, base)) return;
    size_t header = reserve4();
    size_t nextint = op.lc == kLcNextInt ? reserve4() : 0;
    size_t start = pos_;
    member_value(op, base);
    // Bit 31 marks a key member, bits 28 to 30 hold the length code and the rest the id: a key
    // with code 2 and id 5 gives 0xa0000005.
    uint32_t emheader = (op.key ? 0x80000000u : 0u) | (static_cast<uint32_t>(op.lc) << 28) | (op.member_id & 0x0fffffffu);
    patch4(header, emheader);
    if (op.lc == kLcNextInt) patch4(nextint, static_cast<uint32_t>(pos_ - start));
  }

  // One member of a mutable record in XCDR1: a parameter header (16-bit id
  // and length, or PID_EXTENDED with 32-bit id and length when either does
  // not fit), the value aligned relative to its own start.
  void write_pl1_member(const Op& op, const uint8_t* base) {
    if (absent(op, base)) return;
    const uint16_t must_understand = op.key ? kPidMustUnderstand : 0;
    bool extended = op.member_id >= kPidExtended;
    pad(4);
    size_t header = pos_;
    put(static_cast<uint16_t>(must_understand | (extended ? kPidExtended : op.member_id)));
    // In the extended form this short length covers just the 32-bit id and length that follow, 8
    // bytes. In the short form it is a placeholder until the value's size is known.
    put(static_cast<uint16_t>(extended ? 8 : 0));
    if (extended) {
      put(op.member_id);
      put(static_cast<uint32_t>(0));
    }
    const size_t start = pos_;
    origin_ = start;
    member_value(op, base);  // a nested parameter list moves the origin again
    size_t size = pos_ - start;
    if (!extended && size > 0xffff) {
      // Too long for a short header: move the value to make room for the long one.
      ensure(8);
      // The header grows from 4 to 12 bytes, so the value shifts by 8. The ranges overlap, hence
      // memmove. Padding inside the value stays right because the origin shifts along with it.
      std::memmove(data_ + start + 8, data_ + start, size);
      pos_ = header;
      put(static_cast<uint16_t>(must_understand | kPidExtended));
      put(static_cast<uint16_t>(8));
      put(op.member_id);
      put(static_cast<uint32_t>(size));
      origin_ = pos_;
      pos_ += size;
    } else if (extended) {
      // The 32-bit length comes after two 16-bit fields and the 32-bit id, at header + 8.
      patch4(header + 8, static_cast<uint32_t>(size));
    } else {
      uint16_t v = to_order<Swap>(static_cast<uint16_t>(size));
      std::memcpy(data_ + header + 2, &v, 2);
    }
  }

  OutBuffer* out_;
  // data_ and cap_ are copies of the fields in out_ and must change together with them.
  uint8_t* data_;
  size_t cap_;
  size_t pos_;
  size_t origin_;  // alignment origin: the body, or the current XCDR1 parameter
  const uint32_t version_;
};

constexpr bool kHostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Returns the end position in the buffer, which includes start, rather than the body's length.
template <bool Swap>
size_t encode_body(const TypeNode* root, const void* sample, uint32_t version, OutBuffer* out, size_t start) {
  Writer<Swap> w(out, start, version);
  w.write_value(root, static_cast<const uint8_t*>(sample));
  return w.pos();
}

}  // namespace

uint16_t encapsulation_for(const TypeNode* root, uint32_t version, bool big_endian) {
  uint16_t id;
  // Types other than structs and unions have no extensibility of their own here and count as
  // final.
  Extensibility ext = root->kind == Kind::Struct || root->kind == Kind::Union ? root->ext : Extensibility::Final;
  if (version == 1) id = ext == Extensibility::Mutable ? kPlCdrBe : kCdrBe;
  else id = ext == Extensibility::Mutable ? kPlCdr2Be : ext == Extensibility::Appendable ? kDCdr2Be : kCdr2Be;
  // Each little-endian id is the big-endian one plus 1.
  return big_endian ? id : static_cast<uint16_t>(id + 1);
}

// Writes a 4-byte encapsulation header, the body and padding to a multiple of 4, and returns the
// total size. The header is filled in last because it records the padding, and the body may have
// moved the buffer.
size_t encode_payload(const TypeNode* root, const void* sample, uint32_t version, bool big_endian, OutBuffer* out) {
  if (out->cap < 4) {
    if (!out->vec) fail(CodecFailure::Overflow);
    // Takes up capacity the vector already owns before asking for more, with at least 256 bytes.
    out->vec->resize(out->vec->capacity() > 256 ? out->vec->capacity() : 256);
    out->data = out->vec->data();
    out->cap = out->vec->size();
  }
  size_t end = (big_endian == kHostLittle) ? encode_body<true>(root, sample, version, out, 4)
                                          : encode_body<false>(root, sample, version, out, 4);
  // Counted from the body's start: a 10-byte body gives (0 - 10) & 3 = 2.
  size_t padding = (0 - (end - 4)) & 3u;
  if (padding > out->cap - end) {
    if (!out->vec) fail(CodecFailure::Overflow);
    out->vec->resize(end + padding);
    out->data = out->vec->data();
    out->cap = out->vec->size();
  }
  std::memset(out->data + end, 0, padding);
  uint16_t id = encapsulation_for(root, version, big_endian);
  out->data[0] = static_cast<uint8_t>(id >> 8);
  out->data[1] = static_cast<uint8_t>(id);
  out->data[2] = 0;
  out->data[3] = static_cast<uint8_t>(padding);
  return end + padding;
}

// Encodes the key fields in the given order, always big-endian and from offset 0, with no
// encapsulation header or final padding. The bytes therefore do not depend on the host's byte
// order.
size_t encode_key(const std::vector<KeyField>& fields, const void* sample, uint32_t version, OutBuffer* out) {
  const auto* base = static_cast<const uint8_t*>(sample);
  if (kHostLittle) {
    Writer<true> w(out, 0, version);
    for (const KeyField& f : fields) w.write_value(f.type, base + f.offset);
    return w.pos();
  }
  Writer<false> w(out, 0, version);
  for (const KeyField& f : fields) w.write_value(f.type, base + f.offset);
  return w.pos();
}

}  // namespace typesys
}  // namespace DDS
