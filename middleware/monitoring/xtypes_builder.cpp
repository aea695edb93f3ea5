/*
 * Turns parsed type definitions into Cyclone's type object structures and derives the hashes by
 * which named types refer to one another. A hash request looks the definition up, fills a type
 * object for it and hashes the result. Filling needs an identifier for each member or body type,
 * and an identifier of a named type requests a hash again, so referenced types are finished before
 * the types that use them. The builder remembers finished hashes and the names still being built,
 * without a lock, so calls on one builder must not overlap. The first failure ends the whole
 * build.
 */
#include "middleware/monitoring/xtypes_builder.h"

#include <dds/dds.h>
#include <dds/ddsi/ddsi_xqos.h>
#include <dds/ddsi/ddsi_typelib.h>

#include <algorithm>
#include <cstring>

namespace DDS {
namespace monitoring {
namespace {

using typesys::DefKind;
using typesys::Extensibility;
using typesys::TypeDef;
using typesys::TypeRef;

// Nested named types: bounded by the metadata's own depth limit, with room
// for aliases in between.
constexpr uint32_t kMaxNamedDepth = 2 * typesys::kMaxNestingDepth;

// idlc marks every struct member and collection element "try construct:
// discard" (the XTypes default), enumerators and alias bodies with nothing.
// A key member is also "must understand".
constexpr uint16_t kTryConstructDiscard = DDS_XTypes_TRY_CONSTRUCT1;
constexpr uint16_t kKeyMemberFlags = DDS_XTypes_TRY_CONSTRUCT1 | DDS_XTypes_IS_MUST_UNDERSTAND | DDS_XTypes_IS_KEY;

// Returns false in every case, so that callers can report and leave in one statement. With a null
// error the message is dropped and the failure still counts.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// The capacity includes the terminator: a 256-byte field takes at most 255 characters. A longer
// name is refused rather than cut, because a shortened name would change the hash.
bool copy_name(char* dst, size_t capacity, const std::string& name, std::string* error) {
  if (name.size() >= capacity) return fail(error, "name too long for a type object: " + name.substr(0, 64));
  std::memcpy(dst, name.c_str(), name.size() + 1);
  return true;
}

// TK_NONE doubles as the answer "not a primitive"; callers test for it before they look at
// strings, collections and named types.
uint8_t primitive_kind(char code) {
  switch (code) {
    case 'z': return DDS_XTypes_TK_BOOLEAN;
    case 'B': return DDS_XTypes_TK_BYTE;
    case 'b': return DDS_XTypes_TK_CHAR8;  // idlc 0.10 describes int8 as a char8
    case 's': return DDS_XTypes_TK_INT16;
    case 'S': return DDS_XTypes_TK_UINT16;
    case 'i': return DDS_XTypes_TK_INT32;
    case 'I': return DDS_XTypes_TK_UINT32;
    case 'l': return DDS_XTypes_TK_INT64;
    case 'L': return DDS_XTypes_TK_UINT64;
    case 'f': return DDS_XTypes_TK_FLOAT32;
    case 'd': return DDS_XTypes_TK_FLOAT64;
    case 'c': return DDS_XTypes_TK_CHAR8;
    default: return DDS_XTypes_TK_NONE;
  }
}

// A type that a plain identifier describes completely (no hash inside).
bool fully_descriptive(const TypeRef& ref) {
  if (primitive_kind(ref.code) != DDS_XTypes_TK_NONE || ref.code == '\'') return true;
  // A collection is only as descriptive as its innermost element: a sequence of arrays of int32
  // passes, a sequence of records does not, since the record is identified by a hash.
  if ((ref.code == '<' || ref.code == '[') && ref.element) return fully_descriptive(*ref.element);
  return false;
}

uint16_t extensibility_flag(Extensibility e) {
  switch (e) {
    case Extensibility::Appendable: return DDS_XTypes_IS_APPENDABLE;
    case Extensibility::Mutable: return DDS_XTypes_IS_MUTABLE;
    case Extensibility::Final: break;
  }
  return DDS_XTypes_IS_FINAL;
}

// Meaningful only for '{', 'e' and 'a': every other code also comes out as Alias, so the caller
// has to narrow the code first. Union and Bitmask are never returned, which makes a reference to
// such a definition fail the kind comparison in type_identifier.
DefKind kind_of_code(char code) {
  return code == '{' ? DefKind::Record : code == 'e' ? DefKind::Enumeration : DefKind::Alias;
}

}  // namespace

void equivalence_hash(const DDS_XTypes_TypeObject& object, uint8_t out[14]) {
  DDS_XTypes_TypeIdentifier id;
  std::memset(&id, 0, sizeof(id));
  ddsi_typeobj_get_hash_id_impl(&object, &id);
  std::memcpy(out, id._u.equivalence_hash, 14);
}

// Writes out only on success. Failures are not remembered, so a later call looks the name up and
// tries again.
bool CompleteTypeBuilder::hash(const std::string& name, uint8_t out[14], std::string* error) {
  auto done = hashes_.find(name);
  if (done != hashes_.end()) {
    std::memcpy(out, done->second.data(), 14);
    return true;
  }
  // Reached only for names without a finished hash. If A has a member of type B and B one of type
  // A, hash(A) leads to hash(B) and back to hash(A), which finds A still in progress and stops
  // here instead of recursing without end.
  if (in_progress_.count(name)) return fail(error, "recursive type " + name);
  if (in_progress_.size() >= kMaxNamedDepth) return fail(error, "types nested too deeply at " + name);
  const TypeDef* def = lookup_(name);
  if (!def) return fail(error, "no definition of type " + name);
  // Must come before type_object, which can re-enter this method through type_identifier. The
  // matching erase runs on failure too; otherwise a later request for the name would be reported
  // as recursive.
  in_progress_.insert(name);
  // The object points into this arena, so it has to be hashed before the method returns. Only the
  // 14 bytes are kept.
  XTypesArena arena;
  DDS_XTypes_TypeObject object;
  std::memset(&object, 0, sizeof(object));
  bool ok = type_object(*def, &arena, &object, error);
  in_progress_.erase(name);
  if (!ok) return false;
  equivalence_hash(object, out);
  hashes_.emplace(name, std::vector<uint8_t>(out, out + 14));
  return true;
}

// Sets only the fields it needs, so out should arrive zeroed, as hash passes it. The result points
// into the arena, which must live as long as out is used; after a failure out may be partly
// filled.
bool CompleteTypeBuilder::type_object(const TypeDef& def, XTypesArena* arena, DDS_XTypes_TypeObject* out,
                                      std::string* error) {
  out->_d = DDS_XTypes_EK_COMPLETE;
  DDS_XTypes_CompleteTypeObject& c = out->_u.complete;
  switch (def.kind) {
    case DefKind::Record:
      c._d = DDS_XTypes_TK_STRUCTURE;
      return struct_object(def, arena, &c._u.struct_type, error);
    case DefKind::Enumeration:
      c._d = DDS_XTypes_TK_ENUM;
      return enum_object(def, arena, &c._u.enumerated_type, error);
    case DefKind::Alias: {
      c._d = DDS_XTypes_TK_ALIAS;
      DDS_XTypes_CompleteAliasType& at = c._u.alias_type;
      at.alias_flags = 0;
      at.body.common.related_flags = 0;
      if (!copy_name(at.header.detail.type_name, sizeof(at.header.detail.type_name), def.name, error)) return false;
      // The alias is described by the type it names directly. If that is another alias, the
      // identifier holds the other alias's hash; the chain is not resolved to its end.
      return type_identifier(def.alias_body, 0, arena, &at.body.common.related_type, error);
    }
    case DefKind::Union:
    case DefKind::Bitmask:
      // Only the types of other applications use these, and their hashes
      // come with their type information.
      return fail(error, "no type hash for union or bitmask " + def.name);
  }
  return fail(error, "unknown definition kind");
}

bool CompleteTypeBuilder::struct_object(const TypeDef& def, XTypesArena* arena, DDS_XTypes_CompleteStructType* st,
                                        std::string* error) {
  st->struct_flags = extensibility_flag(def.extensibility);
  st->header.base_type._d = DDS_XTypes_TK_NONE;
  if (!copy_name(st->header.detail.type_name, sizeof(st->header.detail.type_name), def.name, error)) return false;
  const uint32_t n = static_cast<uint32_t>(def.members.size());
  DDS_XTypes_CompleteStructMember* members = arena->make<DDS_XTypes_CompleteStructMember>(n);
  for (uint32_t i = 0; i < n; ++i) {
    const typesys::MemberDef& m = def.members[i];
    // The fallback is the position, not the previous id plus one: three members of which only the
    // second has an id, 100, get 0, 100 and 2.
    members[i].common.member_id = m.has_id ? m.id : i;
    // The key flags already contain the try construct bit, so one set replaces the other. Optional
    // is added on top of either.
    members[i].common.member_flags = m.key ? kKeyMemberFlags : kTryConstructDiscard;
    if (m.optional) members[i].common.member_flags |= DDS_XTypes_IS_OPTIONAL;
    if (!copy_name(members[i].detail.name, sizeof(members[i].detail.name), m.name, error)) return false;
    // Depth restarts at 0 for each member because it counts only anonymous arrays and sequences.
    // Nesting through named types is bounded separately in hash.
    if (!type_identifier(m.type, 0, arena, &members[i].common.member_type_id, error)) return false;
  }
  st->member_seq._maximum = st->member_seq._length = n;
  st->member_seq._buffer = members;
  // The buffer belongs to the arena; with _release false, Cyclone's sequence handling does not
  // take it for its own to free.
  st->member_seq._release = false;
  return true;
}

bool CompleteTypeBuilder::enum_object(const TypeDef& def, XTypesArena* arena, DDS_XTypes_CompleteEnumeratedType* et,
                                      std::string* error) {
  et->enum_flags = extensibility_flag(def.extensibility);
  et->header.common.bit_bound = static_cast<DDS_XTypes_BitBound>(def.bit_bound == 0 ? 32 : def.bit_bound);
  if (!copy_name(et->header.detail.type_name, sizeof(et->header.detail.type_name), def.name, error)) return false;
  // Literals in increasing value, as the type object requires.
  std::vector<const typesys::EnumeratorDef*> order;
  for (const typesys::EnumeratorDef& e : def.enumerators) order.push_back(&e);
  // Values 5, 1, 3 are written as 1, 3, 5. The stable sort keeps enumerators of equal value in
  // declaration order, so the hash does not depend on the sort's implementation.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->value < b->value; });
  const uint32_t n = static_cast<uint32_t>(order.size());
  DDS_XTypes_CompleteEnumeratedLiteral* literals = arena->make<DDS_XTypes_CompleteEnumeratedLiteral>(n);
  for (uint32_t i = 0; i < n; ++i) {
    literals[i].common.value = order[i]->value;
    literals[i].common.flags = 0;
    if (!copy_name(literals[i].detail.name, sizeof(literals[i].detail.name), order[i]->name, error)) return false;
  }
  et->literal_seq._maximum = et->literal_seq._length = n;
  et->literal_seq._buffer = literals;
  et->literal_seq._release = false;
  return true;
}

// Primitives, strings and collections are spelled out in the identifier itself, while records,
// enumerations and aliases are given by hash. Each level of array or sequence adds one to depth.
bool CompleteTypeBuilder::type_identifier(const TypeRef& ref, uint32_t depth, XTypesArena* arena,
                                          DDS_XTypes_TypeIdentifier* out, std::string* error) {
  if (depth >= typesys::kMaxNestingDepth) return fail(error, "array or sequence nesting too deep");
  uint8_t prim = primitive_kind(ref.code);
  if (prim != DDS_XTypes_TK_NONE) {
    out->_d = prim;
    return true;
  }
  switch (ref.code) {
    case '\'':
      // The small form stores its bound in one byte: a maximum of 255 is small, 256 is large. A
      // string without a maximum gets bound 0, which means unbounded.
      if (!ref.has_maximum || ref.maximum < 256) {
        out->_d = DDS_XTypes_TI_STRING8_SMALL;
        out->_u.string_sdefn.bound = static_cast<uint8_t>(ref.has_maximum ? ref.maximum : 0);
      } else {
        out->_d = DDS_XTypes_TI_STRING8_LARGE;
        out->_u.string_ldefn.bound = ref.maximum;
      }
      return true;
    case '<': {
      if (!ref.element) return fail(error, "sequence without element type");
      DDS_XTypes_TypeIdentifier* element = arena->make<DDS_XTypes_TypeIdentifier>();
      if (!type_identifier(*ref.element, depth + 1, arena, element, error)) return false;
      // EK_BOTH says that the identifier is the same in minimal and complete type descriptions. A
      // complete hash anywhere inside rules that out, so a sequence of records is marked
      // EK_COMPLETE.
      const uint8_t equiv = fully_descriptive(*ref.element) ? DDS_XTypes_EK_BOTH : DDS_XTypes_EK_COMPLETE;
      if (!ref.has_maximum || ref.maximum <= 255) {
        out->_d = DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL;
        out->_u.seq_sdefn.header.equiv_kind = equiv;
        out->_u.seq_sdefn.header.element_flags = kTryConstructDiscard;
        out->_u.seq_sdefn.bound = static_cast<uint8_t>(ref.has_maximum ? ref.maximum : 0);
        out->_u.seq_sdefn.element_identifier = element;
      } else {
        out->_d = DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE;
        out->_u.seq_ldefn.header.equiv_kind = equiv;
        out->_u.seq_ldefn.header.element_flags = kTryConstructDiscard;
        out->_u.seq_ldefn.bound = ref.maximum;
        out->_u.seq_ldefn.element_identifier = element;
      }
      return true;
    }
    case '[':
      return array_identifier(ref, depth, arena, out, error);
    case '{':
    case 'e':
    case 'a': {
      const TypeDef* def = lookup_(ref.type_name);
      if (!def) return fail(error, "no definition of type " + ref.type_name);
      // A name can resolve to a definition of another kind than the reference claims, for example
      // an 'e' reference to a record. Hashing it anyway would describe a type the metadata
      // contradicts.
      if (def->kind != kind_of_code(ref.code)) return fail(error, "type " + ref.type_name + " used as the wrong kind");
      out->_d = DDS_XTypes_EK_COMPLETE;
      return hash(ref.type_name, out->_u.equivalence_hash, error);
    }
    default:
      return fail(error, std::string("type code '") + ref.code + "' has no type identifier");
  }
}

// Nested '[' lines form one multi-dimensional array, outer dimension first.
bool CompleteTypeBuilder::array_identifier(const TypeRef& ref, uint32_t depth, XTypesArena* arena,
                                           DDS_XTypes_TypeIdentifier* out, std::string* error) {
  // The loop gathers dimensions until it meets an element that is not an array. For int32 [3][4]
  // it ends with dims {3, 4}, product 12 and int32 as the element.
  std::vector<uint32_t> dims;
  const TypeRef* element = &ref;
  uint64_t product = 1;
  while (element->code == '[') {
    if (!element->element || element->dimension == 0) return fail(error, "malformed array type");
    // Every '[' counts towards the depth although the levels are merged into one identifier, so
    // the element below continues from the true nesting depth.
    if (++depth >= typesys::kMaxNestingDepth) return fail(error, "array or sequence nesting too deep");
    dims.push_back(element->dimension);
    product *= element->dimension;
    // Checking after each step keeps the 64-bit product from wrapping: it is below 2^32 before it
    // is multiplied by the next 32-bit dimension.
    if (product > 0xffffffffull) return fail(error, "array too large");
    element = element->element.get();
  }
  DDS_XTypes_TypeIdentifier* element_id = arena->make<DDS_XTypes_TypeIdentifier>();
  if (!type_identifier(*element, depth, arena, element_id, error)) return false;
  const uint8_t equiv = fully_descriptive(*element) ? DDS_XTypes_EK_BOTH : DDS_XTypes_EK_COMPLETE;
  const uint32_t n = static_cast<uint32_t>(dims.size());
  // The total number of elements decides, not the single dimensions: 16 by 16 makes 256 and takes
  // the large form. As zero dimensions were refused, no dimension exceeds the product, so in the
  // small form each one fits its byte.
  if (product <= 255) {
    out->_d = DDS_XTypes_TI_PLAIN_ARRAY_SMALL;
    DDS_XTypes_PlainArraySElemDefn& a = out->_u.array_sdefn;
    a.header.equiv_kind = equiv;
    a.header.element_flags = kTryConstructDiscard;
    a.array_bound_seq._buffer = arena->make<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) a.array_bound_seq._buffer[i] = static_cast<uint8_t>(dims[i]);
    a.array_bound_seq._maximum = a.array_bound_seq._length = n;
    a.array_bound_seq._release = false;
    a.element_identifier = element_id;
  } else {
    out->_d = DDS_XTypes_TI_PLAIN_ARRAY_LARGE;
    DDS_XTypes_PlainArrayLElemDefn& a = out->_u.array_ldefn;
    a.header.equiv_kind = equiv;
    a.header.element_flags = kTryConstructDiscard;
    a.array_bound_seq._buffer = arena->make<uint32_t>(n);
    for (uint32_t i = 0; i < n; ++i) a.array_bound_seq._buffer[i] = dims[i];
    a.array_bound_seq._maximum = a.array_bound_seq._length = n;
    a.array_bound_seq._release = false;
    a.element_identifier = element_id;
  }
  return true;
}

}  // namespace monitoring
}  // namespace DDS
