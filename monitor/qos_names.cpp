/*
 * Turns QoS enumeration values and durations into text, orders durations, and decides whether a
 * policy's value came from the entity itself. A QosEnum picks a pair of constant name tables, and
 * the value, once checked against their length, is the index into them, so the order of a table is
 * the numeric order of its enumerators. The lookups give null for a value without a name, and
 * qos_enum_text builds its fallback on that null. No function changes shared state, so no call
 * depends on an earlier one.
 */
#include "monitor/qos_names.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kInfiniteSec = 0x7fffffff;

// Both arrays hold count entries, and an entry may itself be null where a number has no
// enumerator.
struct Names {
  const char* const* short_names;
  const char* const* full_names;
  int32_t count;
};

const char* const kDurabilityShort[] = {"VOLATILE", "TRANSIENT_LOCAL", "TRANSIENT", "PERSISTENT"};
const char* const kDurabilityFull[] = {"VOLATILE_DURABILITY_QOS", "TRANSIENT_LOCAL_DURABILITY_QOS",
                                       "TRANSIENT_DURABILITY_QOS", "PERSISTENT_DURABILITY_QOS"};
const char* const kHistoryShort[] = {"KEEP_LAST", "KEEP_ALL"};
const char* const kHistoryFull[] = {"KEEP_LAST_HISTORY_QOS", "KEEP_ALL_HISTORY_QOS"};
const char* const kLivelinessShort[] = {"AUTOMATIC", "MANUAL_BY_PARTICIPANT", "MANUAL_BY_TOPIC"};
const char* const kLivelinessFull[] = {"AUTOMATIC_LIVELINESS_QOS", "MANUAL_BY_PARTICIPANT_LIVELINESS_QOS",
                                       "MANUAL_BY_TOPIC_LIVELINESS_QOS"};
// Reliability values start at 1, so slot 0 is a null placeholder: value 0 passes the range check,
// yields null, and qos_enum_text prints "UNKNOWN(0)".
const char* const kReliabilityShort[] = {nullptr, "BEST_EFFORT", "RELIABLE"};
const char* const kReliabilityFull[] = {nullptr, "BEST_EFFORT_RELIABILITY_QOS", "RELIABLE_RELIABILITY_QOS"};
const char* const kDestinationOrderShort[] = {"BY_RECEPTION_TIMESTAMP", "BY_SOURCE_TIMESTAMP"};
const char* const kDestinationOrderFull[] = {"BY_RECEPTION_TIMESTAMP_DESTINATION_ORDER_QOS",
                                             "BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS"};
const char* const kOwnershipShort[] = {"SHARED", "EXCLUSIVE"};
const char* const kOwnershipFull[] = {"SHARED_OWNERSHIP_QOS", "EXCLUSIVE_OWNERSHIP_QOS"};
const char* const kPresentationShort[] = {"INSTANCE", "TOPIC", "GROUP"};
const char* const kPresentationFull[] = {"INSTANCE_PRESENTATION_QOS", "TOPIC_PRESENTATION_QOS",
                                         "GROUP_PRESENTATION_QOS"};
const char* const kTypeConsistency[] = {"DISALLOW_TYPE_COERCION", "ALLOW_TYPE_COERCION"};
const char* const kRepresentationShort[] = {"XCDR1", "XML", "XCDR2"};
const char* const kRepresentationFull[] = {"XCDR_DATA_REPRESENTATION", "XML_DATA_REPRESENTATION",
                                           "XCDR2_DATA_REPRESENTATION"};

// N is deduced from both arrays, so a short and a full table of different lengths do not compile.
// The range check relies on this, as one count serves both.
template <size_t N>
constexpr Names names(const char* const (&short_names)[N], const char* const (&full_names)[N]) {
  return Names{short_names, full_names, static_cast<int32_t>(N)};
}

Names names_of(QosEnum kind) {
  switch (kind) {
    case QosEnum::durability:
      return names(kDurabilityShort, kDurabilityFull);
    case QosEnum::history:
      return names(kHistoryShort, kHistoryFull);
    case QosEnum::liveliness:
      return names(kLivelinessShort, kLivelinessFull);
    case QosEnum::reliability:
      return names(kReliabilityShort, kReliabilityFull);
    case QosEnum::destination_order:
      return names(kDestinationOrderShort, kDestinationOrderFull);
    case QosEnum::ownership:
      return names(kOwnershipShort, kOwnershipFull);
    case QosEnum::presentation:
      return names(kPresentationShort, kPresentationFull);
    case QosEnum::type_consistency:
      // The short and the full names are the same here, so one table fills both places.
      return names(kTypeConsistency, kTypeConsistency);
    case QosEnum::data_representation:
      return names(kRepresentationShort, kRepresentationFull);
  }
  // Reached only by a kind outside the enumerators; count 0 then makes each lookup give null
  // without touching the null arrays.
  return Names{nullptr, nullptr, 0};
}

}  // namespace

const char* qos_enum_short_name(QosEnum kind, int32_t value) {
  const Names n = names_of(kind);
  return value >= 0 && value < n.count ? n.short_names[value] : nullptr;
}

const char* qos_enum_full_name(QosEnum kind, int32_t value) {
  const Names n = names_of(kind);
  return value >= 0 && value < n.count ? n.full_names[value] : nullptr;
}

std::string qos_enum_text(QosEnum kind, int32_t value) {
  if (const char* name = qos_enum_short_name(kind, value)) return name;
  return "UNKNOWN(" + std::to_string(value) + ")";
}

std::string qos_duration_text(const DDS::Duration_t& duration) {
  if (duration.sec == kInfiniteSec) return "INFINITE";
  char buffer[40];
  // 100000000 ns is whole milliseconds and prints ".100"; 500 ns prints ".000000500". The second
  // test keeps a nanosec of a full second or more out of the three-digit form, so it is printed
  // unreduced in the longer one.
  if (duration.nanosec % 1000000u == 0 && duration.nanosec < 1000000000u)
    snprintf(buffer, sizeof buffer, "%d.%03u s", duration.sec, duration.nanosec / 1000000u);
  else
    snprintf(buffer, sizeof buffer, "%d.%09u s", duration.sec, duration.nanosec);
  return buffer;
}

int qos_duration_compare(const DDS::Duration_t& a, const DDS::Duration_t& b) {
  const bool a_infinite = a.sec == kInfiniteSec;
  const bool b_infinite = b.sec == kInfiniteSec;
  // Infinity is settled before any field is compared, so two infinite durations with different
  // nanosec are equal.
  if (a_infinite || b_infinite) return a_infinite == b_infinite ? 0 : a_infinite ? 1 : -1;
  if (a.sec != b.sec) return a.sec < b.sec ? -1 : 1;
  // Nothing is carried into the seconds: 1 s with 1000000000 ns still sorts before 2 s with 0 ns.
  if (a.nanosec != b.nanosec) return a.nanosec < b.nanosec ? -1 : 1;
  return 0;
}

bool qos_policy_announced(const DDS::EntityKey_t& key, const char* policy) {
  constexpr uint8_t kCycloneVendor[2] = {0x01, 0x10};
  // The vendor is tested before the policy name, so for these keys even "history" counts as
  // announced.
  if (key.value[0] == kCycloneVendor[0] && key.value[1] == kCycloneVendor[1]) return true;
  static const char* const kNotInDiscovery[] = {"history", "resource_limits", "transport_priority",
                                                "writer_data_lifecycle", "reader_data_lifecycle", "entity_factory"};
  // The match is by exact spelling; a name outside this list, a mistyped one included, counts as
  // announced.
  for (const char* name : kNotInDiscovery)
    if (strcmp(policy, name) == 0) return false;
  return true;
}
