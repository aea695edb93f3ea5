// Payloads of the hostile peer, made with the middleware's own encoder and
// then broken on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/type_support.h"
#include "types/monitoring_types.h"

namespace hostile {

using Payload = std::vector<uint8_t>;

// The key of made-up entity `index` with kind byte `kind`: octets 0 to 7 are
// 0xe0, octets 8 to 11 the index, octet 12 the kind, 13 to 15 one. No
// participant has its prefix.
DDS::EntityKey_t made_up_key(uint32_t index, uint8_t kind);
// An entity of the participant with that 12-octet GUID prefix: octet 12 the
// kind, 13 to 15 the index (kind 0 and index 0: the participant itself).
DDS::EntityKey_t peer_key(const uint8_t prefix[12], uint32_t index, uint8_t kind);

// XCDR1 encodings of monitoring samples.
Payload writer_description(const DDS::EntityKey_t& key, const std::string& topic, const std::string& type,
                           const std::string& metastring);
// The description of a writer of the captured topic as our middleware
// publishes one: its type's metastring and the QoS of a reliable keep-all
// writer, so that a monitor can capture what it writes.
Payload captured_writer_description(const DDS::EntityKey_t& key);
Payload writer_statistics(const DDS::EntityKey_t& key, int32_t period_sec, uint32_t period_nanosec);
Payload participant_description(const DDS::EntityKey_t& key);

// The captured topic's type, its metastring and a valid sample.
extern const char* const CAPTURED_TOPIC;
extern const char* const CAPTURED_TYPE;
std::string captured_metastring();
Payload captured_sample(int32_t id, const std::string& text);

// Broken forms of a valid payload: cut short at several points (whole
// 4-octet units: Cyclone pads what it sends), followed by a megabyte of junk,
// with its first string's terminator overwritten, with a string length of
// 4 GB. An unknown encapsulation is not among them: Cyclone's reader refuses
// it before any code of ours sees it and never acknowledges it, so the
// reliable writer would stall on it.
std::vector<Payload> broken_forms(const Payload& valid, size_t first_string_offset);

// A metastring of `size` octets (a valid type whose member name is long).
std::string huge_metastring(size_t size);
// A metastring whose records nest `depth` deep.
std::string deep_metastring(uint32_t depth);

}  // namespace hostile
