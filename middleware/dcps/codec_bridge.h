// What the DCPS layer needs of the type system's codec: whole samples and
// keys to and from XCDR, and the instance key hash. Payloads carry their
// 4-octet encapsulation header.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "middleware/type_support.h"

namespace DDS::dcps::codec {

// representation: XCDR_DATA_REPRESENTATION, XCDR2_DATA_REPRESENTATION, or -1
// for the type's default.
bool encode(TypeSupport* ts, const void* sample, int32_t representation, std::vector<uint8_t>* out);
// Into a sample made by alloc_sample; hostile input gives false.
bool decode(TypeSupport* ts, const uint8_t* data, size_t size, void* sample);
// The serialized key of a sample (what a dispose or unregister carries).
bool encode_key(TypeSupport* ts, const void* sample, std::vector<uint8_t>* out);
// Fills the key members of a sample made by alloc_sample from a serialized key.
bool decode_key(TypeSupport* ts, const uint8_t* data, size_t size, void* sample);
// The 16-octet key hash of the instance a payload belongs to (a whole sample,
// or a serialized key when key_only). All zero for a keyless type.
bool key_hash(TypeSupport* ts, const uint8_t* data, size_t size, bool key_only, uint8_t out[16]);
// The same key hash from a sample in memory.
bool sample_key_hash(TypeSupport* ts, const void* sample, uint8_t out[16]);
// The size of a sample of ts when its samples own no memory; 0 otherwise.
// Such a sample is one block with nothing inside it to release: a zeroed
// block of that size from malloc is one, and free releases it.
size_t plain_sample_size(const TypeSupport* ts);
// A digest of the type (names, layout, keys): equal for type supports that
// describe the same type.
std::array<uint8_t, 16> fingerprint(const TypeSupport* ts);

}  // namespace DDS::dcps::codec
