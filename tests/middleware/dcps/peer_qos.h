// The distinctive QoS of the peer's writer and reader (peer.cpp), which the
// discovery tests expect back, in OMG values, from the built-in readers.
#pragma once
#include "middleware/dcps.h"

namespace dcps_test {

// The peer creates its topic under this name, so a test must use the same one to meet its
// endpoints.
constexpr const char* PEER_TOPIC = "dcps_peer_topic";
constexpr const char* PEER_USER_DATA = "name=peer;role=test";

// Overwrites selected policies only, so the record must already hold defaults. EXCLUSIVE ownership
// here against SHARED in the peer's reader keeps the two from matching each other, since DDS wants
// equal kinds on both sides.
inline void set_peer_writer_qos(DDS::DataWriterQos* q) {
  q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  q->durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
  q->deadline.period = {5, 0};
  q->latency_budget.duration = {0, 250000000u};
  q->liveliness.kind = DDS::MANUAL_BY_PARTICIPANT_LIVELINESS_QOS;
  q->liveliness.lease_duration = {7, 0};
  q->destination_order.kind = DDS::BY_SOURCE_TIMESTAMP_DESTINATION_ORDER_QOS;
  q->ownership.kind = DDS::EXCLUSIVE_OWNERSHIP_QOS;
  // Strength counts only under EXCLUSIVE ownership, set just above.
  q->ownership_strength.value = 9;
  q->history.kind = DDS::KEEP_LAST_HISTORY_QOS;
  q->history.depth = 4;
}

// The periods differ from the writer's (deadline 6 s against 5 s, lease 8 s against 7 s), so
// swapped endpoints would show.
inline void set_peer_reader_qos(DDS::DataReaderQos* q) {
  q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  q->durability.kind = DDS::VOLATILE_DURABILITY_QOS;
  q->deadline.period = {6, 0};
  q->latency_budget.duration = {1, 0};
  q->liveliness.kind = DDS::AUTOMATIC_LIVELINESS_QOS;
  q->liveliness.lease_duration = {8, 0};
  q->destination_order.kind = DDS::BY_RECEPTION_TIMESTAMP_DESTINATION_ORDER_QOS;
  q->ownership.kind = DDS::SHARED_OWNERSHIP_QOS;
  q->history.kind = DDS::KEEP_LAST_HISTORY_QOS;
  q->history.depth = 3;
}

}  // namespace dcps_test
