// The metastring of another application's type, converted from its XTypes
// COMPLETE TypeObject (Cyclone's C structures, as dds_get_typeobj gives
// them). The result is the topic type's lines, then the lines of each
// record, enumeration and alias it uses, each once, joined by newlines:
// what TypeMeta::parse reads.
//
// Codes beyond those of the monitoring types: b int8, S uint16, l int64,
// f float32, d float64, c char8; a '<' without maximum is an unbounded
// sequence; "extensibility=appendable|mutable" ends a record or enumeration
// header. Nested arrays become nested '[' lines, outer dimension first;
// anonymous sequence and array types behind a hash are written inline; a
// base struct's members come first in its derived struct. Unions ("!au",
// members "u"), bitmasks ("!ak", members "k"), @optional members (the
// "optional" flag) and member ids other than the declaration index ("id=")
// are written as TypeMeta::parse reads them (middleware/type_support.h).
//
// TypeObjects from the network are untrusted: names are checked against the
// grammar, nesting, member counts, lines and text size are bounded, and
// what the grammar cannot express is refused with an error naming it, never
// guessed: maps, bitsets ("unsupported type kind ..."), mutable unions, wide
// characters and strings, 128-bit floats.
#pragma once
#include <string>

struct DDS_XTypes_TypeObject;
struct DDS_XTypes_TypeIdentifier;

namespace DDS {
namespace monitoring {

// Where the type objects of hashed identifiers come from.
class TypeObjectSource {
 public:
  virtual ~TypeObjectSource() = default;
  // The COMPLETE TypeObject of an EK_COMPLETE identifier, or null when it
  // cannot be had. Stays valid while the source lives.
  virtual const DDS_XTypes_TypeObject* resolve(const DDS_XTypes_TypeIdentifier& id) = 0;
};

// root_id: the root's own identifier when known, so that references back to
// the root are recognised (null: they are resolved as any other). False with
// the reason in *error (for example "unsupported type kind union") when the
// type cannot be written in the metadata grammar.
bool metastring_from_type_object(const DDS_XTypes_TypeObject& root, const DDS_XTypes_TypeIdentifier* root_id,
                                 TypeObjectSource* source, std::string* out, std::string* error);

}  // namespace monitoring
}  // namespace DDS
