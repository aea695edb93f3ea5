// XCDR1 / XCDR2 decoder driven by the codec ops. Every length is checked
// against the octets that remain (and against the type's bounds) before
// anything is copied or allocated; allocations are also charged to a
// budget proportional to the input.
#include <cstdlib>
#include <cstring>

#include "middleware/typesys/byte_order.h"
#include "middleware/typesys/sample_ops.h"
#include "middleware/typesys/xcdr.h"
#include "types/sequence.h"

namespace DDS {
namespace typesys {
namespace {

// Decodes serialized payloads into samples in a single forward pass. The entry points check the
// encapsulation header, pick the Reader that swaps octets or the one that does not, and start it
// after the 4 header octets. Reader recurses over the type, with records driven by the ops in
// their StructPlan, and narrows end_ while inside a delimited value or member so that nested reads
// cannot leave it. Failures leave by exception through fail, so new storage is attached to the
// sample before nested values are read into it.
[[noreturn]] void fail(CodecFailure f) { throw CodecError{f}; }

constexpr bool kHostLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Swap is a template argument, so the byte order is settled once per payload rather than tested
// for each value. The methods keep pos_ at or below end_, and need depends on that.
template <bool Swap>
class Reader {
 public:
  // The budget is 64 MiB plus 64 octets for each input octet: an input of 1000 octets may allocate
  // up to 67,172,864.
  Reader(const uint8_t* data, size_t len, size_t pos, uint32_t version)
      : data_(data), end_(len), pos_(pos), origin_(pos), version_(version), budget_((64ull << 20) + 64ull * len) {}

  void read_value(const TypeNode* t, uint8_t* addr) {
    if (is_primitive(t->kind) || t->kind == Kind::Bitmask) {
      get_prim(t->size, wire_align(t->size, version_), addr);
      return;
    }
    switch (t->kind) {
      case Kind::Enum: get_enum(t->enum_wire_size, addr); break;
      case Kind::Union: read_union(t, addr); break;
      case Kind::Optional: read_optional(t, addr); break;
      case Kind::String: read_string(t, addr); break;
      case Kind::Sequence: read_sequence(t, addr); break;
      case Kind::Array: read_array(t, addr); break;
      case Kind::Struct: read_struct(t, addr); break;
      default: fail(CodecFailure::Unsupported);
    }
  }

  void read_struct(const TypeNode* rec, uint8_t* base) {
    // Plans are indexed from zero: XCDR1 uses plan[0] and XCDR2 plan[1].
    const StructPlan& plan = *rec->plan[version_ - 1];
    // These records have no framing on the wire, so their members simply follow one another and
    // all must be there.
    if (plan.ext == Extensibility::Final || (version_ == 1 && plan.ext == Extensibility::Appendable)) {
      run_ops(plan, base, false);
      return;
    }
    if (version_ == 1) {
      read_pl1_members(plan, base);
      return;
    }
    size_t saved = enter_delimited();
    if (plan.ext == Extensibility::Appendable) run_ops(plan, base, true);
    else read_members(plan, base);
    // Skips members that a newer sender appended: if the DHEADER covers 20 octets and the known
    // members use 12, the other 8 are passed over.
    pos_ = end_;
    end_ = saved;
  }

 private:
  void need(size_t n) const {
    // Compares with the remainder instead of computing pos_ + n, which could wrap for a huge n.
    if (n > end_ - pos_) fail(CodecFailure::Malformed);
  }

  void align(uint32_t a) {
    // Gives the distance to the next multiple of a, which must be a power of two: 5 octets past
    // the origin with a = 4 gives 3, and 8 octets past gives 0.
    size_t p = (0 - (pos_ - origin_)) & (a - 1);
    need(p);
    pos_ += p;
  }

  template <typename T>
  T get() {
    // Does not align, so callers must do that first. The memcpy below allows for any address in
    // the input.
    need(sizeof(T));
    T v;
    std::memcpy(&v, data_ + pos_, sizeof v);
    pos_ += sizeof v;
    return to_order<Swap>(v);
  }

  void charge(uint64_t bytes) {
    // Checked before subtracting, since the unsigned budget would otherwise wrap to a huge value.
    if (bytes > budget_) fail(CodecFailure::Malformed);
    budget_ -= bytes;
  }

  // Reads a DHEADER and limits the stream to what it covers; returns the
  // previous limit.
  size_t enter_delimited() {
    align(4);
    uint32_t length = get<uint32_t>();
    // Checked against the outer limit before end_ moves, so a nested range cannot reach past the
    // one around it.
    need(length);
    size_t saved = end_;
    end_ = pos_ + length;
    return saved;
  }

  void get_prim(uint32_t size, uint32_t a, uint8_t* addr) {
    align(a);
    need(size);
    std::memcpy(addr, data_ + pos_, size);
    if (Swap) swap_in_place(addr, size, 1);
    pos_ += size;
  }

  void get_enum(uint32_t wire, uint8_t* addr) {
    align(wire);
    // Narrow wire values are widened to the 32 bits a sample holds; one octet 5 is stored as the
    // int32_t 5.
    int32_t v = wire == 1 ? get<uint8_t>() : wire == 2 ? get<uint16_t>() : static_cast<int32_t>(get<uint32_t>());
    std::memcpy(addr, &v, 4);
  }

  void get_array(uint8_t* dst, uint32_t size, uint32_t count) {
    size_t bytes = static_cast<size_t>(size) * count;
    align(wire_align(size, version_));
    need(bytes);
    std::memcpy(dst, data_ + pos_, bytes);
    if (Swap) swap_in_place(dst, size, count);
    pos_ += bytes;
  }

  void read_string(const TypeNode* t, uint8_t* addr) {
    align(4);
    uint32_t n = get<uint32_t>();
    need(n);
    // The length on the wire includes the terminator: "abc" arrives as 4, giving 3 chars to test
    // against the bound. A length of 0 is accepted as an empty string.
    if (n > 0 && data_[pos_ + n - 1] != 0) fail(CodecFailure::Malformed);
    size_t chars = n ? n - 1 : 0;
    if (t->bound && chars > t->bound) fail(CodecFailure::Malformed);
    charge(chars + 1);
    char* s = static_cast<char*>(std::malloc(chars + 1));
    if (!s) fail(CodecFailure::NoMemory);
    std::memcpy(s, data_ + pos_, chars);
    s[chars] = 0;
    pos_ += n;
    // Frees the string that was there only after the new one is complete; in a zeroed sample this
    // is null.
    char* old;
    std::memcpy(&old, addr, sizeof old);
    std::free(old);
    std::memcpy(addr, &s, sizeof s);
  }

  void read_elements(const TypeNode* e, uint8_t* buf, uint32_t count) {
    // A nonzero flat size means that the elements can be copied as one block; otherwise each is
    // decoded into its own slot.
    if (uint32_t fs = flat_element_size(e, version_)) {
      get_array(buf, fs, count);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) read_value(e, buf + static_cast<size_t>(i) * e->size);
  }

  void read_sequence(const TypeNode* t, uint8_t* addr) {
    const TypeNode* e = t->element;
    // Only XCDR2 sequences of non-primitive elements carry a DHEADER in front of the count.
    bool dheader = version_ == 2 && !xcdr2_primitive(e);
    size_t saved = dheader ? enter_delimited() : end_;
    align(4);
    uint32_t n = get<uint32_t>();
    if (t->bound && n > t->bound) fail(CodecFailure::Malformed);
    // Bounds the count by the smallest encoding of an element: with 100 octets left and at least 4
    // per element, anything above 25 is rejected. Dividing avoids a product that could overflow.
    if (n > (end_ - pos_) / min_wire_size(e, version_)) fail(CodecFailure::Malformed);
    uint64_t bytes = static_cast<uint64_t>(n) * e->size;
    charge(bytes + sizeof(UntypedSequence));
    // Drops the value already there, such as the empty object that alloc_sample creates.
    release_value(t, addr);
    auto* seq = static_cast<UntypedSequence*>(std::malloc(sizeof(UntypedSequence)));
    if (!seq) fail(CodecFailure::NoMemory);
    *seq = UntypedSequence{0, 0, nullptr};
    // Attached before the elements are read, so a failure among them leaves everything reachable
    // for release_value.
    std::memcpy(addr, &seq, sizeof seq);
    if (n) {
      // Non-plain elements start zeroed because length covers all n of them before they are
      // decoded, and a release after a failure visits each one.
      seq->buffer = e->plain ? std::malloc(bytes) : std::calloc(n, e->size);
      if (!seq->buffer) fail(CodecFailure::NoMemory);
      seq->maximum = seq->length = n;
      read_elements(e, static_cast<uint8_t*>(seq->buffer), n);
    }
    if (dheader) {
      pos_ = end_;
      end_ = saved;
    }
  }

  void read_array(const TypeNode* t, uint8_t* addr) {
    const FlatArray flat = flatten_array(t);
    bool dheader = version_ == 2 && !xcdr2_primitive(flat.element);
    size_t saved = dheader ? enter_delimited() : end_;
    // The whole array has at most one DHEADER, however many elements follow.
    read_elements(flat.element, addr, static_cast<uint32_t>(flat.count));
    if (dheader) {
      pos_ = end_;
      end_ = saved;
    }
  }

  // Discriminator, then the branch it selects (nothing when none does).
  // Like an optional value, a union is read into a value that owns nothing:
  // a zeroed sample, a fresh sequence element, or a mutable member that
  // read_member released.
  void read_union(const TypeNode* t, uint8_t* addr) {
    const bool dheader = version_ == 2 && t->ext != Extensibility::Final;
    size_t saved = dheader ? enter_delimited() : end_;
    // Stored in the sample first, because load_discriminator reads it from there, as does
    // release_value if the branch then fails.
    read_value(t->discriminator, addr);
    if (const Member* branch = t->branch_for(load_discriminator(t, addr))) read_value(branch->type, addr + t->value_offset);
    if (dheader) {
      pos_ = end_;
      end_ = saved;
    }
  }

  // A presence flag octet (0 or 1), then the value when present.
  void read_optional(const TypeNode* t, uint8_t* addr) {
    const uint8_t present = get<uint8_t>();
    // Any other octet suggests that the stream is out of step, so it is refused rather than taken
    // as true.
    if (present > 1) fail(CodecFailure::Malformed);
    if (present) read_optional_value(t, addr);
  }

  void read_optional_value(const TypeNode* t, uint8_t* addr) {
    charge(t->element->size);
    void* value = alloc_optional_value(t);
    if (!value) fail(CodecFailure::NoMemory);
    // Linked into the sample before decoding, so a failure inside the value does not leak it.
    std::memcpy(addr, &value, sizeof value);
    read_value(t->element, static_cast<uint8_t*>(value));
  }

  void exec(const Op& op, uint8_t* base) {
    uint8_t* addr = base + op.offset;
    switch (op.kind) {
      case OpKind::Prim: get_prim(op.size, op.align, addr); break;
      case OpKind::EnumNarrow: get_enum(op.size, addr); break;
      case OpKind::PrimArray: get_array(addr, op.size, op.count); break;
      case OpKind::String: read_string(op.node, addr); break;
      case OpKind::Sequence: read_sequence(op.node, addr); break;
      case OpKind::Array: read_array(op.node, addr); break;
      case OpKind::Struct: read_struct(op.node, addr); break;
      case OpKind::Union: read_union(op.node, addr); break;
      case OpKind::Optional: read_optional(op.node, addr); break;
      case OpKind::Block: break;  // parts follow
    }
  }

  // stop_at_end: an appendable record whose sender knows fewer members ends
  // early; the members it does not carry keep their zero value.
  void run_ops(const StructPlan& plan, uint8_t* base, bool stop_at_end) {
    const Op* ops = plan.ops.data();
    const size_t n = plan.ops.size();
    for (size_t i = 0; i < n; ++i) {
      // Tested before each op, so the record may end between members; ending inside one still
      // fails in need.
      if (stop_at_end && pos_ >= end_) return;
      const Op& op = ops[i];
      if (op.kind == OpKind::Block) {
        // A Block stands for a run of members that one memcpy can fill, which works only if no
        // octets need swapping.
        if (!Swap) {
          size_t pad = (0 - (pos_ - origin_)) & (op.size - 1u);
          size_t at = pos_ + pad;
          // The copy needs the wire position and the memory offset to agree modulo op.align, or
          // the padding between members would differ. For offset 8 and alignment 8, wire position
          // 16 matches but 12 does not. A block that does not fit is no error yet: the single ops
          // then decide.
          if (pad + op.count <= end_ - pos_ && (((at - origin_) - op.offset) & (op.align - 1u)) == 0) {
            std::memcpy(base + op.offset, data_ + at, op.count);
            pos_ = at + op.count;
            // Skips the ops of the members just copied; without the copy they run one by one.
            i += op.sub;
          }
        }
        continue;
      }
      exec(op, base);
    }
  }

  // The members of a mutable record, each behind an EMHEADER, in any order;
  // unknown members are skipped unless marked must-understand.
  void read_members(const StructPlan& plan, uint8_t* base) {
    while (pos_ < end_) {
      align(4);
      uint32_t header = get<uint32_t>();
      uint32_t lc = (header >> 28) & 7u;
      uint32_t id = header & 0x0fffffffu;
      uint64_t size;
      if (lc < 4) {
        // Codes 0 to 3 give the size directly: 1, 2, 4 or 8 octets.
        size = 1u << lc;
      } else if (lc == kLcNextInt) {
        size = get<uint32_t>();
      } else {
        // Here the length word is also the first word of the value, so it is read without moving
        // pos_, and its 4 octets count towards the size. A word of 3 with factor 4 gives 4 + 12 =
        // 16.
        need(4);
        uint32_t next;
        std::memcpy(&next, data_ + pos_, 4);
        next = to_order<Swap>(next);
        size = 4 + static_cast<uint64_t>(next) * (lc == kLcAlsoNextInt ? 1 : lc == kLcAlsoNextInt4 ? 4 : 8);
      }
      need(size);
      size_t member_end = pos_ + size;
      read_member(plan, base, id, member_end, (header & 0x80000000u) != 0);
      // Moves to the declared end whatever was consumed, which skips unknown members and unread
      // octets alike.
      pos_ = member_end;
    }
  }

  // The members of a mutable record in XCDR1, each behind a parameter
  // header, up to the sentinel; each value is aligned relative to its start.
  void read_pl1_members(const StructPlan& plan, uint8_t* base) {
    while (true) {
      align(4);
      uint16_t pid = get<uint16_t>();
      uint16_t length = get<uint16_t>();
      uint32_t id = pid & kPidIdMask;
      if (id == kPidSentinel) return;
      uint64_t size = length;
      if (id == kPidExtended) {
        // The extended form holds two 32-bit words, the real id and the real size, in place of the
        // short ones.
        if (length != 8) fail(CodecFailure::Malformed);
        id = get<uint32_t>() & 0x0fffffffu;
        size = get<uint32_t>();
      }
      need(size);
      size_t member_end = pos_ + size;
      // Moves the alignment origin to the value, so its first octet counts as aligned wherever it
      // lies in the body.
      origin_ = pos_;
      read_member(plan, base, id, member_end, (pid & kPidMustUnderstand) != 0);
      pos_ = member_end;
    }
  }

  // Decodes the member with that id, limited to member_end; skips unknown
  // members unless they must be understood.
  void read_member(const StructPlan& plan, uint8_t* base, uint32_t id, size_t member_end, bool must_understand) {
    const Op* op = nullptr;
    // Tries the id as an index first, which hits when ids follow declaration order; other ids are
    // found by the search below.
    if (id < plan.ops.size() && plan.ops[id].member_id == id) op = &plan.ops[id];
    for (size_t k = 0; !op && k < plan.ops.size(); ++k)
      if (plan.ops[k].member_id == id) op = &plan.ops[k];
    if (!op) {
      if (must_understand) fail(CodecFailure::Malformed);
      return;
    }
    // Without this, a member that occurs twice would leak its first value; the last occurrence
    // wins.
    release_value(op->node, base + op->offset);
    size_t saved = end_;
    // Keeps the member's reads inside its declared size, so a wrong inner length cannot consume
    // the next member.
    end_ = member_end;
    // An optional member that is there is present; one that is left out absent.
    if (op->kind == OpKind::Optional) read_optional_value(op->node, base + op->offset);
    else exec(*op, base);
    end_ = saved;
  }

  const uint8_t* data_;
  // Current read limit: the payload's end, or that of the innermost delimited value or member.
  size_t end_;
  size_t pos_;
  size_t origin_;  // alignment origin: the body, or the current XCDR1 parameter
  const uint32_t version_;
  uint64_t budget_;
};

struct Encapsulation {
  uint32_t version;
  bool big_endian;
  bool parameter_list;
};

Encapsulation read_header(const TypeNode* root, const uint8_t* data, size_t len) {
  if (!data || len < 4) fail(CodecFailure::Malformed);
  // The identifier is big-endian whatever the byte order of the body.
  uint16_t id = static_cast<uint16_t>((data[0] << 8) | data[1]);
  Encapsulation e{};
  switch (id) {
    case kCdrBe: case kCdrLe: e.version = 1; break;
    case kPlCdrBe: case kPlCdrLe: e.version = 1; e.parameter_list = true; break;
    case kCdr2Be: case kCdr2Le: case kDCdr2Be: case kDCdr2Le: e.version = 2; break;
    case kPlCdr2Be: case kPlCdr2Le: e.version = 2; e.parameter_list = true; break;
    default: fail(CodecFailure::Malformed);
  }
  // The lowest bit gives the body's byte order: 0x0006 is big-endian and 0x0007 little-endian.
  e.big_endian = (id & 1) == 0;
  bool mutable_root = root->kind == Kind::Struct && root->ext == Extensibility::Mutable;  // unions are never mutable
  // A parameter list goes with a mutable root and no other, so a mismatch means that the payload
  // was written for a different type.
  if (e.parameter_list != mutable_root) fail(CodecFailure::Malformed);
  return e;
}

}  // namespace

void decode_payload(const TypeNode* root, const uint8_t* data, size_t len, void* sample) {
  Encapsulation e = read_header(root, data, len);
  auto* base = static_cast<uint8_t*>(sample);
  // The operands are equal exactly when payload and host differ in byte order: big-endian data on
  // a little-endian host gives true == true and selects the swapping Reader.
  if (e.big_endian == kHostLittle) Reader<true>(data, len, 4, e.version).read_value(root, base);
  else Reader<false>(data, len, 4, e.version).read_value(root, base);
}

void decode_key_payload(const TypeNode* root, const std::vector<KeyField>& fields, const uint8_t* data, size_t len,
                        void* sample) {
  if (!data || len < 4) fail(CodecFailure::Malformed);
  Encapsulation e = read_header(root, data, len);
  auto* base = static_cast<uint8_t*>(sample);
  if (e.big_endian == kHostLittle) {
    // One Reader serves all key fields, so position, alignment and budget carry over from field to
    // field; members outside the key are left untouched.
    Reader<true> r(data, len, 4, e.version);
    for (const KeyField& f : fields) r.read_value(f.type, base + f.offset);
  } else {
    Reader<false> r(data, len, 4, e.version);
    for (const KeyField& f : fields) r.read_value(f.type, base + f.offset);
  }
}

}  // namespace typesys
}  // namespace DDS
