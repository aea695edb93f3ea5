// XTypes COMPLETE TypeObjects of our own types, built from parsed metadata
// the way Cyclone's idlc builds them for the equivalent IDL, so that our
// type hashes equal those of an idlc-generated application.
//
// The equivalent IDL of a definition: a record is a struct (@final unless
// the header says appendable or mutable), its members in order with member
// ids 0, 1, ...; a key member is @key; an enumeration is an enum with
// @bit_bound (32 when none is given) and @value for each enumerator; an
// alias is a typedef. Strings, sequences and arrays are anonymous: plain
// collection identifiers with their bounds; a '[' whose element is again a
// '[' is one multi-dimensional array. Records, enumerations and aliases are
// referred to by the EK_COMPLETE hash of their own TypeObject. As idlc 0.10
// does: every member and collection element is flagged "try construct:
// discard", a key member also "must understand"; int8 is described as char8.
//
// The C structures are Cyclone's (ddsi_xt_typeinfo.h). They hold raw
// pointers; everything they point to lives in an XTypesArena.
#pragma once
#include <dds/ddsi/ddsi_xt_typeinfo.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "middleware/typesys/meta_model.h"

namespace DDS {
namespace monitoring {

// Zero-initialised blocks with the arena's lifetime.
class XTypesArena {
 public:
  template <typename T>
  T* make(size_t count = 1) {
    void* p = std::calloc(count == 0 ? 1 : count, sizeof(T));
    if (!p) throw std::bad_alloc();
    blocks_.emplace_back(p, &std::free);
    return static_cast<T*>(p);
  }

 private:
  std::vector<std::unique_ptr<void, void (*)(void*)>> blocks_;
};

// Looks a definition up by its scoped name; null when there is none.
using DefinitionLookup = std::function<const typesys::TypeDef*(const std::string&)>;

class CompleteTypeBuilder {
 public:
  explicit CompleteTypeBuilder(DefinitionLookup lookup) : lookup_(std::move(lookup)) {}

  // The COMPLETE TypeObject of def, its referenced types hashed through the
  // lookup. False with a message on a missing or recursive reference, a
  // name too long for a TypeObject, or nesting beyond the metadata limits.
  bool type_object(const typesys::TypeDef& def, XTypesArena* arena, DDS_XTypes_TypeObject* out, std::string* error);

  // The 14-octet equivalence hash of the named definition (memoised).
  bool hash(const std::string& name, uint8_t out[14], std::string* error);

  // The identifier of a member's or element's type.
  bool type_identifier(const typesys::TypeRef& ref, uint32_t depth, XTypesArena* arena,
                       DDS_XTypes_TypeIdentifier* out, std::string* error);

 private:
  bool struct_object(const typesys::TypeDef& def, XTypesArena* arena, DDS_XTypes_CompleteStructType* st,
                     std::string* error);
  bool enum_object(const typesys::TypeDef& def, XTypesArena* arena, DDS_XTypes_CompleteEnumeratedType* et,
                   std::string* error);
  bool array_identifier(const typesys::TypeRef& ref, uint32_t depth, XTypesArena* arena,
                        DDS_XTypes_TypeIdentifier* out, std::string* error);

  DefinitionLookup lookup_;
  std::unordered_map<std::string, std::vector<uint8_t>> hashes_;
  std::unordered_set<std::string> in_progress_;
};

// MD5 of the TypeObject serialized as XCDR2 little-endian, first 14 octets:
// Cyclone's own computation (the one idlc uses).
void equivalence_hash(const DDS_XTypes_TypeObject& object, uint8_t out[14]);

}  // namespace monitoring
}  // namespace DDS
