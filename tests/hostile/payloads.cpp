#include "payloads.h"

#include <cstring>

#include "middleware/dcps.h"
#include "middleware/monitoring/topics.h"
#include "middleware/type_support.h"
#include "middleware/util.h"
#include "monitor/dynamic_support.h"

namespace hostile {
namespace {

DDS::TypeSupport* support(const char* name) { return DDS::monitoring::monitoring_type_support(name); }

Payload encode(DDS::TypeSupport* ts, const void* sample) {
  DDS::SerializedPayload out;
  DDS::TypeSupport::serialize_w_repr_id(ts, sample, &out, DDS::XCDR_DATA_REPRESENTATION);
  return out.bytes;
}

DDS::TypeSupport* captured_support() {
  static DDS::TypeSupport* ts = dynamic_type_support(captured_metastring().c_str());
  return ts;
}

}  // namespace

const char* const CAPTURED_TOPIC = "hostile/captured";
const char* const CAPTURED_TYPE = "Hostile::Sample";

DDS::EntityKey_t made_up_key(uint32_t index, uint8_t kind) {
  DDS::EntityKey_t key;
  memset(key.value, 0xe0, 8);
  // Most significant octet first: index 0x01020304 puts 01 02 03 04 in octets 8 to 11.
  for (int i = 0; i < 4; ++i) key.value[8 + i] = static_cast<uint8_t>(index >> (24 - 8 * i));
  key.value[12] = kind;
  key.value[13] = key.value[14] = key.value[15] = 1;
  return key;
}

DDS::EntityKey_t peer_key(const uint8_t prefix[12], uint32_t index, uint8_t kind) {
  DDS::EntityKey_t key;
  memcpy(key.value, prefix, 12);
  key.value[12] = kind;
  // Only the low 24 bits of index fit: 0x010203 becomes 01 02 03, while 0x01000000 gives the same
  // octets as index 0.
  for (int i = 0; i < 3; ++i) key.value[13 + i] = static_cast<uint8_t>(index >> (16 - 8 * i));
  return key;
}

Payload writer_description(const DDS::EntityKey_t& key, const std::string& topic, const std::string& type,
                           const std::string& metastring) {
  DDS::TypeSupport* ts = support("DDSMonitoring::DataWriterDescription");
  auto* d = static_cast<DDSMonitoring::DataWriterDescription*>(DDS::TypeSupport::alloc_sample(ts));
  d->entity_key = key;
  // The sample gets duplicates, not the callers' buffers, because free_sample below releases the
  // sample as a whole. Going through c_str() ends each text at its first zero octet.
  d->topic_name = DDS::string_duplicate(topic.c_str());
  d->type_name = DDS::string_duplicate(type.c_str());
  d->metastring = DDS::string_duplicate(metastring.c_str());
  d->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  const Payload out = encode(ts, d);
  DDS::TypeSupport::free_sample(ts, d);
  return out;
}

Payload captured_writer_description(const DDS::EntityKey_t& key) {
  DDS::TypeSupport* ts = support("DDSMonitoring::DataWriterDescription");
  auto* d = static_cast<DDSMonitoring::DataWriterDescription*>(DDS::TypeSupport::alloc_sample(ts));
  d->entity_key = key;
  d->topic_name = DDS::string_duplicate(CAPTURED_TOPIC);
  d->type_name = DDS::string_duplicate(CAPTURED_TYPE);
  d->metastring = DDS::string_duplicate(captured_metastring().c_str());
  d->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  // 0 s and 100000000 ns, that is 100 ms.
  d->qos.reliability.max_blocking_time = {0, 100000000};
  d->qos.deadline.period = DDS::DURATION_INFINITE;
  d->qos.liveliness.lease_duration = DDS::DURATION_INFINITE;
  d->qos.history.kind = DDS::KEEP_ALL_HISTORY_QOS;
  d->qos.resource_limits = {DDS::LENGTH_UNLIMITED, DDS::LENGTH_UNLIMITED, DDS::LENGTH_UNLIMITED};
  const Payload out = encode(ts, d);
  DDS::TypeSupport::free_sample(ts, d);
  return out;
}

Payload writer_statistics(const DDS::EntityKey_t& key, int32_t period_sec, uint32_t period_nanosec) {
  DDS::TypeSupport* ts = support("DDSMonitoring::SimpleDataWriterEntityStatistics");
  auto* s = static_cast<DDSMonitoring::SimpleDataWriterEntityStatistics*>(DDS::TypeSupport::alloc_sample(ts));
  s->entity_key = key;
  s->period.sec = period_sec;
  s->period.nanosec = period_nanosec;
  // Total and change are equal, as in a writer's first period, and 64000 octets over 1000 samples
  // make 64 each. The period above goes out unchecked, so a caller can send zero or negative ones.
  s->sent_sample_count = s->sent_sample_count_change = 1000;
  s->sent_sample_bytes = s->sent_sample_bytes_change = 64000;
  const Payload out = encode(ts, s);
  DDS::TypeSupport::free_sample(ts, s);
  return out;
}

Payload participant_description(const DDS::EntityKey_t& key) {
  DDS::TypeSupport* ts = support("DDSMonitoring::DomainParticipantDescription");
  auto* d = static_cast<DDSMonitoring::DomainParticipantDescription*>(DDS::TypeSupport::alloc_sample(ts));
  d->entity_key = key;
  const Payload out = encode(ts, d);
  DDS::TypeSupport::free_sample(ts, d);
  return out;
}

// The order of members matters: captured_sample and CaptureReader::take find id and text by
// position, 0 and 1, so a member put in front of them would shift both.
std::string captured_metastring() {
  return "!a{(type=Hostile::Sample,member=3)\n"
         "i(key,name=id)\n"
         "'(maximum=16,name=text)\n"
         "<(maximum=8,name=values)\n"
         "i()";
}

Payload captured_sample(int32_t id, const std::string& text) {
  DDS::TypeSupport* ts = captured_support();
  void* sample = DDS::TypeSupport::alloc_sample(ts);
  // The type exists only at run time, so there is no struct to assign to: each member is copied to
  // the offset the type support reports. The member values is left as alloc_sample made it.
  memcpy(static_cast<uint8_t*>(sample) + DDS::TypeSupport::get_member_offset(ts, 0), &id, sizeof id);
  char* copy = DDS::string_duplicate(text.c_str());
  // A string member is stored as a pointer, so the pointer itself is copied into the sample, not
  // the characters.
  memcpy(static_cast<uint8_t*>(sample) + DDS::TypeSupport::get_member_offset(ts, 1), &copy, sizeof copy);
  const Payload out = encode(ts, sample);
  DDS::TypeSupport::free_sample(ts, sample);
  return out;
}

std::vector<Payload> broken_forms(const Payload& valid, size_t first_string_offset) {
  std::vector<Payload> forms;
  // For 100 octets the cuts are 4, 8, 48 (100 / 8 * 4) and 96. For a payload under 4 octets the
  // last subtraction wraps to a huge number, which the test against valid.size() drops.
  for (size_t cut : {size_t{4}, size_t{8}, valid.size() / 8 * 4, valid.size() - 4})
    if (cut < valid.size()) forms.emplace_back(valid.begin(), valid.begin() + static_cast<long>(cut));
  Payload oversized = valid;
  oversized.resize(valid.size() + (1u << 20), 0xa5);
  forms.push_back(oversized);
  // The first string: a 4-octet length, then that many octets ending in zero.
  const size_t length_at = first_string_offset;
  // The first test must come before the subtraction, which is unsigned and would wrap for an
  // offset past the end.
  if (length_at < valid.size() && valid.size() - length_at > 4) {
    uint32_t length;
    memcpy(&length, valid.data() + length_at, 4);
    if (length > 0 && length <= valid.size() - length_at - 4) {
      Payload unterminated = valid;
      // The length counts the terminator, so the last octet of the string is the zero: with the
      // length at 20 and a length of 6, that is octet 29.
      unterminated[length_at + 4 + length - 1] = 'x';
      forms.push_back(unterminated);
    }
    // Made even when the length found above was zero or too large, since only the four length
    // octets are replaced and the value is the same in either byte order.
    Payload huge_length = valid;
    const uint32_t four_gb = 0xffffffffu;
    memcpy(huge_length.data() + length_at, &four_gb, 4);
    forms.push_back(huge_length);
  }
  return forms;
}

std::string huge_metastring(size_t size) {
  std::string text = "!a{(type=Hostile::Huge,member=1)\ni(name=";
  // One octet is kept back for the closing parenthesis: the opening text has 40, so size 1000
  // takes 959 letters. Below 42 the result stays at 42 octets, with a name of one letter.
  text.append(size > text.size() + 2 ? size - text.size() - 1 : 1, 'n');
  text += ")";
  return text;
}

std::string deep_metastring(uint32_t depth) {
  std::string text;
  // Each round opens a record whose one member is of the next type, and the last record ends the
  // chain with a plain member. Depth 2 gives T0 holding T1, T1 holding T2, and T2 holding x; depth
  // 0 gives T0 alone.
  for (uint32_t i = 0; i < depth; ++i)
    text += "!a{(type=Deep::T" + std::to_string(i) + ",member=1)\n{(type=Deep::T" + std::to_string(i + 1) +
            ",name=m)\n";
  text += "!a{(type=Deep::T" + std::to_string(depth) + ",member=1)\ni(name=x)";
  return text;
}

}  // namespace hostile
