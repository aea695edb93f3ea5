// Type hashes of descriptions: one scheme for every implementation, so that
// equal types compare equal whoever announced them. The hash is the 14-octet
// hash of the type's XTypes COMPLETE type identifier (0xF2 + 14 octets)
// followed by two zero octets; sixteen zero octets mean "unknown".
//
// For our own types it is computed from the metadata exactly as Cyclone's
// idlc computes it for the equivalent IDL (xtypes_builder.h says what that
// IDL is); for other endpoints it is read from their type information.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "middleware/typesys/meta_model.h"

struct DDS_XTypes_TypeIdentifier;
struct ddsi_typeinfo;

namespace DDS {
namespace monitoring {

using TypeHash = std::array<uint8_t, 16>;

// The hash of defs[0]; the other definitions are the types it uses (any
// order; each name once), for example TypeGraph::definitions(). False with a
// message when a referenced definition is missing or the type is recursive.
bool type_hash_of_definitions(const std::vector<typesys::TypeDef>& defs, TypeHash* out, std::string* error);

// The hash of a parsed type (TypeMeta::parse, TypeSupport::get_type_meta).
bool type_hash_of_type_meta(const TypeMeta* meta, TypeHash* out, std::string* error);
// The hash of a finished type support (from metadata or dynamic).
bool type_hash_of_type_support(const TypeSupport* ts, TypeHash* out, std::string* error);
// The hash of a metastring's topic type (read with TypeMeta::parse). False
// with TypeMeta::parse's message when the text is not a valid metastring.
bool type_hash_of_metastring(const std::string& metastring, TypeHash* out, std::string* error);

// The hash of a monitoring type (types/metadata.h), by scoped name.
bool type_hash_of_monitoring_type(const char* scoped_name, TypeHash* out, std::string* error);

// From an announced identifier: its hash for an EK_COMPLETE identifier, all
// zeros for anything else (null, minimal, plain).
TypeHash type_hash_of_identifier(const DDS_XTypes_TypeIdentifier* id);
// From an endpoint's type information: the complete identifier's hash, or
// all zeros when there is none.
TypeHash type_hash_of_type_info(const ddsi_typeinfo* info);

}  // namespace monitoring
}  // namespace DDS
