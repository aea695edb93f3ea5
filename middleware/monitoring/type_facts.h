// What a description says about an endpoint's type: the 16-octet type hash,
// the metastring and the serialized size bounds.
//
// Sizes count whole payloads as they travel (the 4-octet encapsulation
// header, the body and its padding) in the type's default XCDR version; -1
// means unbounded.
#pragma once
#include <cstdint>
#include <string>

#include "middleware/monitoring/type_hash.h"
#include "middleware/type_support.h"

namespace DDS {
namespace monitoring {

struct SerializedBounds {
  int32_t sample_max = 0;
  int32_t sample_min = 0;
  int32_t key_max = 0;
};

struct TypeFacts {
  TypeHash hash{};         // all zeros: unknown
  std::string metastring;  // empty: none
  bool has_metastring = false;
  SerializedBounds bounds;
};

// Bounds of a finished type support (zeros when it is not finished).
SerializedBounds serialized_bounds(const TypeSupport* ts);
// Everything from a finished type support of ours.
TypeFacts type_facts_of_support(const TypeSupport* ts);
// Bounds from a metastring (another application's type converted from its
// TypeObject), with the hash the endpoint announced; the metastring is kept
// when TypeMeta::parse accepts it (else the reason goes to *error).
TypeFacts type_facts_of_metastring(const std::string& metastring, const TypeHash& announced,
                                   std::string* error = nullptr);

}  // namespace monitoring
}  // namespace DDS
