/*
 * Builds one publisher with a writer for each monitoring topic and routes samples to them by
 * topic. The enum value of a topic is the index of its writer, so create, which goes through
 * topic_at, must run before anything is written. Samples gather in the batching writers until
 * flush sends them. Topic creation stands apart in monitoring_topic, which needs only a
 * participant.
 */
#include "middleware/monitoring/monitoring_writers.h"

#include <string>

#include "middleware/dcps/writer_setup.h"

namespace DDS {
namespace monitoring {
namespace {

// Description topics are keyless: every description of a participant is one
// instance, so the writer keeps many; statistics keep the latest per entity.
constexpr int32_t kDescriptionDepth = 10000;
// One suffices because a newer sample of an entity replaces the older one, whereas keyless
// descriptions would push each other out at this depth.
constexpr int32_t kStatisticsDepth = 1;
// 50 ms, the longest a reliable write may wait for room.
constexpr Duration_t kMaxBlocking = {0, 50000000};

}  // namespace

Topic* monitoring_topic(DomainParticipant* participant, MonitoringTopic topic) {
  TypeSupport* ts = type_support_of(topic);
  const char* type = type_name_of(topic);
  // The type must be registered under this name before create_topic can refer to it.
  if (ts == nullptr || TypeSupport::register_type(ts, participant, type) != RETCODE_OK) return nullptr;
  TopicQos qos;
  DomainParticipant::get_default_topic_qos(participant, &qos);
  const std::string name = topic_name_of(topic);
  Topic* t = DomainParticipant::create_topic(participant, name.c_str(), type, &qos, nullptr, 0);
  // Done before the result is looked at, so the QoS is released whether or not the topic was made.
  TopicQos::finalize(&qos);
  return t;
}

// Stops at the first failure. Writers not reached stay null, which write, unregister and
// description_matches check for.
bool MonitoringWriters::create(DomainParticipant* participant) {
  PublisherQos pqos;
  DomainParticipant::get_default_publisher_qos(participant, &pqos);
  publisher_ = DomainParticipant::create_publisher(participant, &pqos, nullptr, 0);
  PublisherQos::finalize(&pqos);
  if (publisher_ == nullptr) return false;
  for (uint32_t i = 0; i < kTopicCount; ++i) {
    Topic* t = monitoring_topic(participant, topic_at(i));
    if (t == nullptr) return false;
    DataWriterQos qos;
    Publisher::get_default_datawriter_qos(publisher_, &qos);
    qos.reliability.kind = RELIABLE_RELIABILITY_QOS;
    qos.reliability.max_blocking_time = kMaxBlocking;
    qos.history.kind = KEEP_LAST_HISTORY_QOS;
    // Follows the topic's kind: 10000 for a description, 1 for a statistics topic.
    qos.history.depth = is_description(topic_at(i)) ? kDescriptionDepth : kStatisticsDepth;
    qos.durability.kind = VOLATILE_DURABILITY_QOS;
    // Batched: a period's samples leave in a few packets (see flush).
    writers_[i] = dcps::create_writer(dcps::impl(publisher_), dcps::impl(t), &qos, nullptr, 0, true);
    DataWriterQos::finalize(&qos);
    if (writers_[i] == nullptr) return false;
  }
  return true;
}

bool MonitoringWriters::write(MonitoringTopic topic, const void* sample) {
  // Relies on topic_at(i) having the enum value i, since create fills the array by position.
  DataWriter* w = writers_[static_cast<uint32_t>(topic)];
  return w != nullptr && DataWriter::write(w, sample, nullptr) == RETCODE_OK;
}

void MonitoringWriters::flush() {
  for (DataWriter* w : writers_) dcps::flush_writer(dcps::impl(w));
}

void MonitoringWriters::unregister(MonitoringTopic topic, const void* sample) {
  DataWriter* w = writers_[static_cast<uint32_t>(topic)];
  if (w != nullptr) DataWriter::unregister_instance(w, sample, nullptr);
}

int64_t MonitoringWriters::description_matches() const {
  int64_t total = 0;
  for (uint32_t i = 0; i < kTopicCount; ++i) {
    PublicationMatchedStatus status{};
    if (is_description(topic_at(i)) && writers_[i] != nullptr &&
        DataWriter::get_publication_matched_status(writers_[i], &status) == RETCODE_OK)
      total += status.total_count;
  }
  return total;
}

}  // namespace monitoring
}  // namespace DDS
