// The digest of a description as serialized (DDS::TypeSupport::sample_digest),
// kept with a stored or held description so that a re-send of the same
// octets is known before it is decoded.
#pragma once
#include <cstdint>

#include "middleware/type_support.h"

struct DescriptionDigest {
  uint8_t octets[16];
  bool known;  // false: none (nothing stored yet, or the sample cannot be serialized)
};

inline DescriptionDigest description_digest_of(DDS::TypeSupport* support, const void* description) {
  DescriptionDigest digest{};
  digest.known = DDS::TypeSupport::sample_digest(support, description, digest.octets) == DDS::RETCODE_OK;
  return digest;
}
