// QoS values as text, one set of names for every view: the problems
// analysis, and later the window's QoS view and zomlet-ls. GTK-free.
//
// Enumerations by their OMG values (types/monitoring_types.def): the short
// name ("RELIABLE") and the IDL enumerator ("RELIABLE_RELIABILITY_QOS").
// A value without an enumerator (another implementation may send one) has
// no name: the functions give null, and qos_enum_text "UNKNOWN(<value>)".
#pragma once
#include <cstdint>
#include <string>

#include "types/monitoring_types.h"

enum class QosEnum : uint8_t {
  durability,           // VOLATILE, TRANSIENT_LOCAL, TRANSIENT, PERSISTENT (0 .. 3)
  history,              // KEEP_LAST, KEEP_ALL (0, 1)
  liveliness,           // AUTOMATIC, MANUAL_BY_PARTICIPANT, MANUAL_BY_TOPIC (0 .. 2)
  reliability,          // BEST_EFFORT 1, RELIABLE 2
  destination_order,    // BY_RECEPTION_TIMESTAMP, BY_SOURCE_TIMESTAMP (0, 1)
  ownership,            // SHARED, EXCLUSIVE (0, 1)
  presentation,         // INSTANCE, TOPIC, GROUP (0 .. 2)
  type_consistency,     // DISALLOW_TYPE_COERCION, ALLOW_TYPE_COERCION (0, 1)
  data_representation,  // XCDR1 0, XML 1, XCDR2 2
};

// "RELIABLE", "TRANSIENT_LOCAL", "XCDR2"; null when value has no enumerator.
const char* qos_enum_short_name(QosEnum kind, int32_t value);
// "RELIABLE_RELIABILITY_QOS", "XCDR2_DATA_REPRESENTATION",
// "ALLOW_TYPE_COERCION"; null when value has no enumerator.
const char* qos_enum_full_name(QosEnum kind, int32_t value);
// The short name, or "UNKNOWN(<value>)".
std::string qos_enum_text(QosEnum kind, int32_t value);

// "INFINITE" (seconds 0x7fffffff, any nanoseconds); else seconds with three
// decimals when the duration is whole milliseconds ("2.000 s", "0.100 s"),
// nine otherwise ("1.000000500 s"). Negative seconds print as they are.
std::string qos_duration_text(const DDS::Duration_t& duration);

// What the views show for a policy whose value the entity's discovery data
// did not carry.
constexpr const char* QOS_NOT_ANNOUNCED = "not announced";

// Whether the value of the QoS policy `policy` (its member name in the
// descriptions: "history", "resource_limits", ...) held for the entity of
// key is the entity's own. Entities of our layer describe themselves, and
// Cyclone DDS announces every policy that differs from its default (whose
// defaults our DDS fills in): all of theirs are. Other implementations
// announce what RTPS's discovery data holds; for the rest (history,
// resource limits, transport priority, the data lifecycles, the entity
// factory) the description holds a default our DDS filled in, not the
// peer's value. The implementation is read from the vendor id that
// begins the GUID prefix (01.10 for Cyclone DDS), as implementations that
// follow RTPS's recommendation write it.
bool qos_policy_announced(const DDS::EntityKey_t& key, const char* policy);

// Compares durations as DDS does: seconds, then nanoseconds; every spelling
// of infinity (seconds 0x7fffffff) is equal and longer than any other.
int qos_duration_compare(const DDS::Duration_t& a, const DDS::Duration_t& b);
