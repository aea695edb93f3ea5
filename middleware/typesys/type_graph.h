// Resolved types: every name looked up, aliases replaced by what they alias,
// the in-memory layout of samples computed.
//
// Layout: natural alignment; booleans and octets one byte; enumerations
// 32-bit signed; bitmasks an unsigned integer of 1, 2, 4 or 8 octets (by
// bit bound); strings a pointer to an owned NUL-terminated text (null =
// absent); a sequence a pointer to an owned DDS::Sequence object (null = an
// empty sequence); an optional member a pointer to an owned value of its
// type (null = absent); arrays and nested records inline; a record aligned
// to its most strictly aligned member and padded to a multiple of that. A
// union is its discriminator at offset 0 and the selected branch's value at
// value_offset (the most strictly aligned branch's alignment), padded like a
// record; branches that are not selected own nothing.
//
// A TypeGraph owns all nodes of one type and of what it uses; it is
// immutable once built and shared by every holder of the type.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "middleware/typesys/meta_model.h"

namespace DDS {
namespace typesys {

enum class Kind : uint8_t {
  Bool, Int8, UInt8, Char8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64,
  Enum, String, Array, Sequence, Struct, Union, Bitmask, Optional
};

struct TypeNode;
struct StructPlan;  // codec ops of a record (codec_plan.h)

// A record member or a union branch.
struct Member {
  std::string name;
  uint32_t id = 0;      // member id on the wire (mutable records): explicit, else the declaration index
  bool key = false;
  uint32_t offset = 0;  // union branches: the union's value_offset
  const TypeNode* type = nullptr;  // an optional member: an Optional node around the value's type
  std::vector<int32_t> labels;     // union branches
  bool is_default = false;         // union branches
};

struct Enumerator {
  std::string name;
  int32_t value = 0;
};

struct TypeNode {
  Kind kind = Kind::Int32;
  Extensibility ext = Extensibility::Final;
  std::string name;                 // records and enumerations: the scoped name
  uint32_t size = 0;
  uint32_t align = 1;
  uint32_t bound = 0;               // strings, sequences: maximum (0 = unbounded); arrays: element count; bitmasks: bit bound
  uint32_t depth = 1;               // nesting depth (1 for a leaf)
  uint8_t enum_wire_size = 4;       // enumerations: octets on the wire (bit bound)
  const TypeNode* element = nullptr;  // arrays, sequences, optionals (the value's type)
  std::vector<Member> members;        // records; union branches
  std::vector<Enumerator> enumerators;  // enumerations; bitmask flags (value = bit position)
  const TypeNode* discriminator = nullptr;  // unions: a primitive or enumeration node
  uint32_t value_offset = 0;                // unions
  bool plain = true;                // holds no pointer anywhere (copy is memcpy, free is nothing)
  bool keyed = false;               // a record with at least one key member
  uint32_t min_wire[2] = {1, 1};    // fewest octets on the wire in XCDR1 [0] and XCDR2 [1]
  std::unique_ptr<StructPlan> plan[2];  // records: codec ops for XCDR1 [0] and XCDR2 [1]

  TypeNode();
  ~TypeNode();
  TypeNode(const TypeNode&) = delete;
  TypeNode& operator=(const TypeNode&) = delete;

  const char* enumerator_name(int32_t value) const;
  // Unions: the branch a discriminator value selects (its labels, else the
  // default branch), or null when none does.
  const Member* branch_for(int64_t discriminator_value) const;
};

// A union's discriminator value as stored in a sample.
int64_t load_discriminator(const TypeNode* union_node, const void* sample);

// True for the fixed-size numeric kinds (and boolean, char).
inline bool is_primitive(Kind k) { return k <= Kind::Float64; }
uint32_t primitive_size(Kind k);

class TypeGraph {
 public:
  // Resolves root among defs (each name defined once). Null with a message
  // in *error on a missing or duplicate definition, a kind mismatch, a
  // cycle, nesting beyond kMaxNestingDepth or a sample beyond kMaxSampleSize.
  static std::shared_ptr<const TypeGraph> build(const std::vector<const TypeDef*>& defs, const std::string& root,
                                                std::string* error);

  const TypeNode* root() const { return root_; }
  // MD5 over a canonical text of the full structure: equal for equal
  // structures, different when any name, kind, bound, key or layout differs.
  const std::array<uint8_t, 16>& fingerprint() const { return fingerprint_; }
  // Every definition the root uses, root first, each once (for TypeMeta).
  const std::vector<TypeDef>& definitions() const { return defs_; }

  TypeGraph() = default;
  std::vector<std::unique_ptr<TypeNode>> nodes;

 private:
  friend class GraphBuilder;
  const TypeNode* root_ = nullptr;
  std::array<uint8_t, 16> fingerprint_{};
  std::vector<TypeDef> defs_;
};

using TypeGraphPtr = std::shared_ptr<const TypeGraph>;

}  // namespace typesys
}  // namespace DDS
