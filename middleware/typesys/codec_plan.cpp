// Building the codec ops of records (see codec_plan.h).
#include "middleware/typesys/codec_plan.h"

#include <algorithm>
#include <unordered_set>

namespace DDS {
namespace typesys {
namespace {

// Turns a graph of type nodes into flat op lists, one per record and XCDR version, and computes
// wire sizes from the same nodes. build_plans orders the nodes children first, stores each one's
// minimum size and lets build_one fill both plans of a record. There emit translates members into
// ops and merge_blocks groups neighbours that can be handled together, except in mutable records,
// whose members stay separate. key_fields and max_wire_end work on the nodes directly and need no
// plan.
constexpr size_t kMaxInlineOps = 4096;  // ops of one record's list before nested records stay calls

// a must be a power of two, since the mask clears the low bits: x = 5, a = 4 gives 8 & ~3 = 8, and
// x = 8 stays 8.
uint64_t align_up(uint64_t x, uint64_t a) { return (x + a - 1) & ~(a - 1); }

// These records put no header of their own on the wire, so their members can join the parent's
// list without changing the encoding.
bool inlinable(const TypeNode* rec, uint32_t version) {
  return rec->ext == Extensibility::Final || (version == 1 && rec->ext == Extensibility::Appendable);
}

// Picks the EMHEADER length code. Codes 0 to 3 state a size of 1, 2, 4 or 8 octets; the others use
// a 32-bit NEXTINT, which the "also" codes share with the first integer of the value itself to
// save 4 octets.
uint8_t length_code(const TypeNode* n) {
  auto by_size = [](uint32_t size) -> uint8_t { return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3; };
  if (is_primitive(n->kind) || n->kind == Kind::Bitmask) return by_size(n->size);
  switch (n->kind) {
    case Kind::Optional: return length_code(n->element);
    case Kind::Enum: return by_size(n->enum_wire_size);
    case Kind::String: return kLcAlsoNextInt;
    case Kind::Sequence:
      // With such elements the sequence starts with a DHEADER, whose octet count can double as
      // NEXTINT.
      if (!xcdr2_primitive(n->element)) return kLcAlsoNextInt;
      // A primitive sequence starts with its element count, which serves as NEXTINT if a code can
      // scale it: 3 elements of 4 octets are 3 * 4 = 12. No code scales by 2, so 2-octet elements
      // get a separate length.
      switch (n->element->size) {
        case 1: return kLcAlsoNextInt;
        case 4: return kLcAlsoNextInt4;
        case 8: return kLcAlsoNextInt8;
        default: return kLcNextInt;
      }
    case Kind::Array: return xcdr2_primitive(flatten_array(n).element) ? kLcNextInt : kLcAlsoNextInt;
    default: return kLcNextInt;
  }
}

// Appends the ops of a value of type t at offset off; records encoded
// without a header are inlined while the list stays under the limit.
void emit(const TypeNode* t, uint32_t off, uint32_t version, bool allow_inline, std::vector<Op>* ops) {
  Op op;
  op.offset = off;
  op.node = t;
  if (is_primitive(t->kind) || t->kind == Kind::Bitmask) {
    op.kind = OpKind::Prim;
    op.size = static_cast<uint8_t>(t->size);
    op.align = static_cast<uint8_t>(wire_align(t->size, version));
  } else {
    switch (t->kind) {
      case Kind::Enum:
        // A narrower enum needs its own op because its wire size differs from its size in memory,
        // so it cannot be copied as it stands.
        op.kind = t->enum_wire_size == 4 ? OpKind::Prim : OpKind::EnumNarrow;
        op.size = op.align = t->enum_wire_size;
        break;
      case Kind::String: op.kind = OpKind::String; break;
      case Kind::Sequence: op.kind = OpKind::Sequence; break;
      case Kind::Union: op.kind = OpKind::Union; break;
      case Kind::Optional: op.kind = OpKind::Optional; break;
      case Kind::Array: {
        const FlatArray flat = flatten_array(t);
        if (uint32_t es = flat_element_size(flat.element, version)) {
          op.kind = OpKind::PrimArray;
          op.size = static_cast<uint8_t>(es);
          op.align = static_cast<uint8_t>(wire_align(es, version));
          op.count = static_cast<uint32_t>(flat.count);
        } else {
          op.kind = OpKind::Array;
        }
        break;
      }
      case Kind::Struct:
        if (allow_inline && inlinable(t, version)) {
          size_t mark = ops->size();
          for (const Member& m : t->members) {
            // Offsets add up on the way down: a member at 4 inside a record at 16 is emitted at
            // 20, relative to the outermost record.
            emit(m.type, off + m.offset, version, true, ops);
            if (ops->size() > kMaxInlineOps) break;
          }
          if (ops->size() <= kMaxInlineOps) return;
          // Drops the partly emitted members so that the single Struct op below replaces the whole
          // record. Keeping them would encode those members twice.
          ops->resize(mark);
        }
        op.kind = OpKind::Struct;
        break;
      default: break;
    }
  }
  ops->push_back(op);
}

// Octets of a fixed-layout op, or 0 when the op is not fixed.
uint32_t fixed_bytes(const Op& op) {
  if (op.kind == OpKind::Prim) return op.size;
  if (op.kind == OpKind::PrimArray) return op.size * op.count;
  return 0;
}

// Replaces runs of gapless fixed ops by a Block followed by the run.
std::vector<Op> merge_blocks(const std::vector<Op>& in) {
  std::vector<Op> out;
  out.reserve(in.size() + in.size() / 2);
  size_t i = 0;
  while (i < in.size()) {
    size_t j = i;
    uint64_t end = in[i].offset;
    uint8_t align = 1;
    // Offsets are compared in memory, so padding between members ends the run. A first op that is
    // not fixed leaves j at i and is copied unchanged below.
    while (j < in.size() && fixed_bytes(in[j]) && in[j].offset == end) {
      end += fixed_bytes(in[j]);
      align = std::max(align, in[j].align);
      ++j;
    }
    if (j - i >= 2) {
      Op block;
      block.kind = OpKind::Block;
      block.offset = in[i].offset;
      block.count = static_cast<uint32_t>(end - in[i].offset);
      block.size = in[i].align;  // the position is aligned to the first part first
      // Both alignments are kept because a run without gaps in memory may still need wire padding.
      // In XCDR1 a 4-octet part followed by an 8-octet one is gapless from position 4, but from 0
      // it needs 4 octets between them.
      block.align = align;
      // The replaced ops still follow the block, and sub tells how many there are to step over
      // once it has been handled whole.
      block.sub = static_cast<uint32_t>(j - i);
      out.push_back(block);
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i), in.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    } else {
      out.push_back(in[i]);
      ++i;
    }
  }
  return out;
}

// Reads min_wire of array elements and struct members, so those nodes must be done first.
// Alignment padding is not counted, and the result is kept within 1 and 0x7fffffff.
void compute_min_wire(TypeNode* n) {
  for (uint32_t v = 1; v <= 2; ++v) {
    uint64_t min = 1;
    switch (n->kind) {
      case Kind::Enum: min = n->enum_wire_size; break;
      case Kind::String: case Kind::Sequence: min = 4; break;
      case Kind::Optional: min = 1; break;
      case Kind::Union: {
        const TypeNode* d = n->discriminator;
        // An appendable union with a 4-octet discriminator gets 4 in XCDR1 and 8 in XCDR2, where
        // the DHEADER is added.
        min = (d->kind == Kind::Enum ? d->enum_wire_size : d->size) + (v == 2 && n->ext != Extensibility::Final ? 4 : 0);
        break;
      }
      case Kind::Array: min = static_cast<uint64_t>(n->bound) * n->element->min_wire[v - 1]; break;
      case Kind::Struct:
        if ((v == 2 && n->ext != Extensibility::Final) || n->ext == Extensibility::Mutable) {
          // This is the DHEADER in XCDR2, or the closing sentinel of an XCDR1 parameter list.
          min = 4;
        } else {
          min = 0;
          for (const Member& m : n->members) min += m.type->min_wire[v - 1];
        }
        break;
      default: min = n->size; break;
    }
    n->min_wire[v - 1] = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(min, 1), 0x7fffffff));
  }
}

// Nodes reachable from a record, children before parents.
void post_order(const TypeNode* n, std::vector<TypeNode*>* out, std::unordered_set<const TypeNode*>* seen) {
  // Marking the node before descending ends the recursion when a type refers back to itself, and
  // lists a shared node once.
  if (!seen->insert(n).second) return;
  if (n->element) post_order(n->element, out, seen);
  if (n->discriminator) post_order(n->discriminator, out, seen);
  for (const Member& m : n->members) post_order(m.type, out, seen);
  out->push_back(const_cast<TypeNode*>(n));
}

void build_one(TypeNode* rec) {
  for (uint32_t v = 1; v <= 2; ++v) {
    auto plan = std::make_unique<StructPlan>();
    plan->version = v;
    plan->ext = rec->ext;
    if (rec->ext == Extensibility::Mutable) {
      for (const Member& m : rec->members) {
        std::vector<Op> one;
        // Without inlining emit appends exactly one op, even for an empty record, so front() is
        // valid and the member's id, key flag and length code have one op to sit on.
        emit(m.type, m.offset, v, false, &one);
        Op op = one.front();
        op.member_id = m.id;
        op.key = m.key;
        op.lc = length_code(m.type);
        plan->ops.push_back(op);
      }
    } else {
      std::vector<Op> flat;
      for (const Member& m : rec->members) emit(m.type, m.offset, v, true, &flat);
      plan->ops = merge_blocks(flat);
    }
    rec->plan[v - 1] = std::move(plan);
  }
}

void add_key_fields(const TypeNode* rec, uint32_t base, bool all, std::vector<KeyField>* out) {
  for (const Member& m : rec->members) {
    if (!all && !m.key) continue;
    // A record without key members of its own contributes all of them. Offsets accumulate, so a
    // key at 8 in a record at 16 is listed at 24.
    if (m.type->kind == Kind::Struct) add_key_fields(m.type, base + m.offset, all || !m.type->keyed, out);
    else out->push_back({base + m.offset, m.type});
  }
}

}  // namespace

void build_plans(TypeNode* node) {
  // plan[0] marks a finished record. The loop checks it again so that a record shared with an
  // earlier graph keeps its existing plans.
  if (node->plan[0]) return;
  std::vector<TypeNode*> order;
  std::unordered_set<const TypeNode*> seen;
  post_order(node, &order, &seen);
  for (TypeNode* n : order) {
    compute_min_wire(n);
    if (n->kind == Kind::Struct && !n->plan[0]) build_one(n);
  }
}

std::vector<KeyField> key_fields(const TypeNode* record) {
  std::vector<KeyField> out;
  if (record->kind == Kind::Struct && record->keyed) add_key_fields(record, 0, false, &out);
  return out;
}

// A nonzero result means the elements can be handled as one run of plain values. In XCDR2 enum and
// bitmask arrays carry a DHEADER, so they give 0 and become Array ops.
uint32_t flat_element_size(const TypeNode* elem, uint32_t version) {
  if (is_primitive(elem->kind)) return elem->size;
  if (elem->kind == Kind::Enum && elem->enum_wire_size == 4 && version == 1) return 4;
  if (elem->kind == Kind::Bitmask && version == 1) return elem->size;
  return 0;
}

uint32_t min_wire_size(const TypeNode* n, uint32_t version) { return n->min_wire[version == 2 ? 1 : 0]; }

uint64_t max_wire_end(const TypeNode* n, uint64_t pos, uint32_t version) {
  constexpr uint64_t kUnbounded = UINT64_MAX;
  // Sizes above 2^40 count as unbounded. Callers must test for kUnbounded before adding to a
  // result, since the sum would wrap.
  auto saturate = [](uint64_t x) { return x > (1ull << 40) ? kUnbounded : x; };
  if (is_primitive(n->kind) || n->kind == Kind::Bitmask) return align_up(pos, wire_align(n->size, version)) + n->size;
  switch (n->kind) {
    case Kind::Optional: return max_wire_end(n->element, pos + 1, version);
    case Kind::Union: {
      uint64_t p = pos;
      if (version == 2 && n->ext != Extensibility::Final) p = align_up(p, 4) + 4;
      p = max_wire_end(n->discriminator, p, version);
      uint64_t end = p;
      for (const Member& m : n->members) {
        // Each branch starts at the same p, right after the discriminator, because one value holds
        // a single branch; the furthest end wins.
        const uint64_t e = max_wire_end(m.type, p, version);
        if (e == kUnbounded) return kUnbounded;
        end = std::max(end, e);
      }
      return saturate(end);
    }
    case Kind::Enum: return align_up(pos, n->enum_wire_size) + n->enum_wire_size;
    // Length, characters and terminating NUL: from pos 5 with bound 10 this is 8 + 4 + 10 + 1 =
    // 23.
    case Kind::String: return n->bound ? align_up(pos, 4) + 4 + n->bound + 1 : kUnbounded;
    case Kind::Sequence:
    case Kind::Array: {
      // An array of arrays is one array of its innermost element.
      const FlatArray flat = n->kind == Kind::Array ? flatten_array(n) : FlatArray{n->element, n->bound};
      uint64_t p = pos;
      if (version == 2 && !xcdr2_primitive(flat.element)) p = align_up(p, 4) + 4;
      if (n->kind == Kind::Sequence) {
        if (n->bound == 0) return kUnbounded;
        p = align_up(p, 4) + 4;
      }
      if (uint32_t fs = flat_element_size(flat.element, version))
        return saturate(align_up(p, wire_align(fs, version)) + static_cast<uint64_t>(fs) * flat.count);
      if (flat.count <= 64) {
        // A short list is walked element by element, giving exact padding, and stops as soon as
        // one turns out unbounded.
        for (uint64_t i = 0; i < flat.count && p != kUnbounded; ++i) p = max_wire_end(flat.element, p, version);
        return p;
      }
      // Many elements: each within its own largest size plus alignment padding.
      uint64_t one = max_wire_end(flat.element, 0, version);
      if (one == kUnbounded) return kUnbounded;
      // From a multiple of 8 an element is laid out as from 0, and the next such multiple is at
      // most 7 octets away. With one = 5, p = 4 and 100 elements this gives 4 + 12 * 100 = 1204.
      return saturate(p + (one + 7) * flat.count);
    }
    case Kind::Struct: {
      uint64_t p = pos;
      bool header = (version == 2 && n->ext != Extensibility::Final);
      if (header) p = align_up(p, 4) + 4;
      for (const Member& m : n->members) {
        if (n->ext == Extensibility::Mutable) p = align_up(p, 4) + 8;
        p = max_wire_end(m.type, p, version);
        if (p == kUnbounded) return kUnbounded;
      }
      return saturate(p);
    }
    default: return kUnbounded;
  }
}

}  // namespace typesys
}  // namespace DDS
