// The monitoring topics: names, types and type supports.
//
// Each topic "ovrendds/monitoring/<TypeName>" carries DDSMonitoring::<TypeName>
// samples; the type supports are built from the metadata arrays of
// types/metadata.h (the one description of these types). Description topics
// are keyless; statistics topics are keyed by entity_key.
#pragma once
#include <cstdint>
#include <string>

#include "middleware/type_support.h"

namespace DDS {
namespace monitoring {

enum class MonitoringTopic : uint8_t {
  ParticipantDescription,
  WriterDescription,
  ReaderDescription,
  ParticipantStatistics,
  WriterStatistics,
  ReaderStatistics,
  PublisherDescription,
  SubscriberDescription,
  TopicDescription,
  TopicStatistics,
};
// The six topics read by the monitoring subscription come first.
constexpr uint32_t kReadTopicCount = 6;
constexpr uint32_t kTopicCount = 10;

inline MonitoringTopic topic_at(uint32_t index) { return static_cast<MonitoringTopic>(index); }

// "DDSMonitoring::DataWriterDescription", ...
const char* type_name_of(MonitoringTopic topic);
// "ovrendds/monitoring/DataWriterDescription", ...
std::string topic_name_of(MonitoringTopic topic);
// The built-in subscriber's reader of the topic ("dds_DataWriterDescription",
// ...); null for the topics the subscription does not read.
const char* reader_name_of(MonitoringTopic topic);
bool is_description(MonitoringTopic topic);

// Whether a topic name belongs to the monitoring feature (it starts with
// "ovrendds/monitoring"): such endpoints are never described.
bool is_monitoring_topic_name(const char* name);

// The type support of a monitoring type by scoped name, made once from its
// metadata array with its referenced types; process lifetime. Null when the
// metadata is rejected.
TypeSupport* monitoring_type_support(const char* scoped_name);
inline TypeSupport* type_support_of(MonitoringTopic topic) { return monitoring_type_support(type_name_of(topic)); }

}  // namespace monitoring
}  // namespace DDS
