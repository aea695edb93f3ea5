// The XCDR encoder and decoder on TypeNodes and codec ops (internal to
// typesys; the rest of the middleware uses codec.h).
//
// Both throw CodecError on any failure; the functions of codec.h catch it.
// Stream alignment is relative to the start of the body (after the
// 4-octet encapsulation header of a payload, or the start of a key).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "middleware/typesys/codec_plan.h"

namespace DDS {
namespace typesys {

enum class CodecFailure : uint8_t { BadValue, Overflow, Malformed, Unsupported, NoMemory };

struct CodecError {
  CodecFailure failure;
};

// Encapsulation identifiers (the first two octets of a payload, big-endian).
constexpr uint16_t kCdrBe = 0x0000, kCdrLe = 0x0001, kPlCdrBe = 0x0002, kPlCdrLe = 0x0003;
constexpr uint16_t kCdr2Be = 0x0006, kCdr2Le = 0x0007, kDCdr2Be = 0x0008, kDCdr2Le = 0x0009;
constexpr uint16_t kPlCdr2Be = 0x000a, kPlCdr2Le = 0x000b;

// XCDR1 parameter list ids (PL_CDR member headers).
constexpr uint16_t kPidExtended = 0x3f01, kPidSentinel = 0x3f02;
constexpr uint16_t kPidMustUnderstand = 0x4000, kPidIdMask = 0x3fff;

// The encapsulation of a payload of root in XCDR version 1 or 2.
uint16_t encapsulation_for(const TypeNode* root, uint32_t version, bool big_endian);

// Output: a caller's buffer (fixed) or a vector that grows.
struct OutBuffer {
  uint8_t* data = nullptr;
  size_t cap = 0;
  std::vector<uint8_t>* vec = nullptr;
};

// Writes a whole payload (header, body, padding to a multiple of 4 with the
// padding count in the options) at the start of out; returns its size.
size_t encode_payload(const TypeNode* root, const void* sample, uint32_t version, bool big_endian, OutBuffer* out);

// Writes the key fields of sample, big-endian, without header; returns the size.
size_t encode_key(const std::vector<KeyField>& fields, const void* sample, uint32_t version, OutBuffer* out);

// Decodes a whole payload into a zeroed sample. On failure the sample holds
// what was decoded so far (consistent: release_value frees it).
void decode_payload(const TypeNode* root, const uint8_t* data, size_t len, void* sample);

// Decodes a key-only payload (header, then the key fields) into a zeroed sample.
void decode_key_payload(const TypeNode* root, const std::vector<KeyField>& fields, const uint8_t* data, size_t len,
                        void* sample);

}  // namespace typesys
}  // namespace DDS
