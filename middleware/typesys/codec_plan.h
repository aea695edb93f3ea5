// Codec ops: a flat list of operations per record and XCDR version,
// precomputed once so that encoding and decoding walk an array instead of
// the type tree.
//
// Members of nested records that are encoded without a header (final
// records, and appendable ones in XCDR1) are inlined into the parent's list.
// Runs of fixed-size members whose wire layout equals their memory layout
// (no padding anywhere, same alignment) become one Block op followed by the
// ops of its parts: in the native byte order and when the stream position
// is congruent with the memory offset, a Block is one memcpy; otherwise the
// parts run one by one.
#pragma once
#include <cstdint>
#include <vector>

#include "middleware/typesys/type_graph.h"

namespace DDS {
namespace typesys {

enum class OpKind : uint8_t {
  Prim,        // size octets (1, 2, 4, 8), aligned to align
  EnumNarrow,  // a 32-bit enumeration sent in size (1 or 2) octets
  PrimArray,   // count primitives of size octets
  Block,       // count octets copied as they are; `sub` part ops follow
  String,
  Sequence,
  Array,       // an array of non-primitive elements
  Struct,      // a record with its own ops (headers, mutable members)
  Union,       // discriminator, then the selected branch (DHEADER first when appendable, XCDR2)
  Optional,    // presence flag octet, then the value when present (mutable records: the member is left out)
};

// EMHEADER length codes (XCDR2 mutable members).
constexpr uint8_t kLcNextInt = 4;
constexpr uint8_t kLcAlsoNextInt = 5;
constexpr uint8_t kLcAlsoNextInt4 = 6;
constexpr uint8_t kLcAlsoNextInt8 = 7;

struct Op {
  OpKind kind = OpKind::Prim;
  uint8_t size = 0;
  uint8_t align = 1;      // wire alignment (Block: alignment the position must be congruent to)
  uint8_t lc = 0;         // mutable records: EMHEADER length code of the member
  uint32_t offset = 0;    // memory offset from the start of the record
  uint32_t count = 0;     // PrimArray: elements; Block: octets
  uint32_t sub = 0;       // Block: number of part ops that follow
  uint32_t member_id = 0; // mutable records
  bool key = false;       // mutable records: must-understand
  const TypeNode* node = nullptr;  // the type of the value at offset
};

struct StructPlan {
  uint32_t version = 1;   // 1 or 2
  Extensibility ext = Extensibility::Final;
  std::vector<Op> ops;
};

// A leaf of a record's key: a non-record value at offset from the sample.
struct KeyField {
  uint32_t offset;
  const TypeNode* type;
};

// Builds node->plan[0] and node->plan[1] (and those of nested records).
void build_plans(TypeNode* node);

// The key fields of a record, in member order: key members, expanded into
// their own key members when they are records with keys, or into all their
// members when they are records without.
std::vector<KeyField> key_fields(const TypeNode* record);

// XCDR wire alignment of a primitive of size octets.
inline uint32_t wire_align(uint32_t size, uint32_t version) { return version == 2 && size > 4 ? 4 : size; }

// Whether an element type counts as primitive for XCDR2 (no DHEADER before
// a sequence or array of it): numbers, booleans, characters; not enumerations.
// Bitmasks are not primitive here either (Cyclone writes a DHEADER before a
// sequence of them).
inline bool xcdr2_primitive(const TypeNode* n) { return is_primitive(n->kind); }

// An array of arrays travels as one array of the innermost element type, as
// Cyclone's idlc writes it (`long a[2][3]`, and a typedef'd array as the
// element of an array, are one run of 6 longs): one DHEADER in XCDR2 when
// that element is not primitive, none per dimension. The innermost element
// and the number of elements in all dimensions together.
struct FlatArray {
  const TypeNode* element;
  uint64_t count;
};
inline FlatArray flatten_array(const TypeNode* array) {
  FlatArray f{array->element, array->bound};
  while (f.element->kind == Kind::Array) {
    f.count *= f.element->bound;
    f.element = f.element->element;
  }
  return f;
}

// Elements of an array or sequence that travel as one run of fixed-size
// values (numbers, and 32-bit enumerations in XCDR1): their size, or 0.
uint32_t flat_element_size(const TypeNode* elem, uint32_t version);

// Minimum number of octets a value of n takes on the wire (at least 1);
// bounds sequence lengths against the input before anything is allocated.
uint32_t min_wire_size(const TypeNode* n, uint32_t version);

// Largest serialized size of n starting at pos (relative to the stream
// origin), or UINT64_MAX when unbounded.
uint64_t max_wire_end(const TypeNode* n, uint64_t pos, uint32_t version);

}  // namespace typesys
}  // namespace DDS
