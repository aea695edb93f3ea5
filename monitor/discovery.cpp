// Discovery intake: the listener of the three built-in discovery readers.
// Creates the records of discovered entities and follows whether they are
// alive; everything else about an entity comes from its description.
#include <cstring>

#include "app/logger.h"
#include "monitor/intake.h"
#include "monitor/monitor.h"

namespace {

// Samples taken per callback; the rest wait for the next one.
constexpr int32_t kTakeAtMost = 8;
constexpr int32_t kReaderNameSize = 256;
const char kMonitoringTopicPrefix[] = "ovrendds/monitoring";
constexpr size_t kMonitoringTopicPrefixLength = sizeof kMonitoringTopicPrefix - 1;  // 19

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Logs the sample as its reader names it; false when it is to be dropped
// (a writer or reader of a monitoring topic).
bool log_and_filter(MonitorTopic reader, const void* sample) {
  switch (reader) {
    case MonitorTopic::participant:
      ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(p%s)", sample != nullptr ? "" : "[UD]");
      return true;
    case MonitorTopic::writer: {
      if (sample == nullptr) {
        ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(w[UD])");
        return true;
      }
      const char* topic = static_cast<const DDS::PublicationBuiltinTopicData*>(sample)->topic_name;
      if (discovery_topic_is_monitoring(topic)) return false;
      ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(w) -> %s", text_or_empty(topic));
      return true;
    }
    case MonitorTopic::reader: {
      if (sample == nullptr) {
        ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(r[UD])");
        return true;
      }
      const char* topic = static_cast<const DDS::SubscriptionBuiltinTopicData*>(sample)->topic_name;
      if (discovery_topic_is_monitoring(topic)) return false;
      ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(r) -> %s", text_or_empty(topic));
      return true;
    }
    case MonitorTopic::unknown:
      break;
  }
  return true;
}

template <typename Record>
void mark_departed(const DDS::HashMap* map, const DDS::EntityKey_t* participant) {
  registry_visit<Record>(map, [participant](Record* record) {
    if (record->description != nullptr && entity_key_same_prefix(&record->description->entity_key, participant))
      record->alive = false;
  });
}

void handle_sample(MonitorTopic reader, const DDS::SampleInfo* info, const void* sample) {
  if (info == nullptr) return;
  if (!info->valid_data) sample = nullptr;
  DDS::EntityKey_t key;
  memcpy(key.value, info->instance_handle.value, sizeof key.value);
  if (!log_and_filter(reader, sample)) return;
  Monitor* monitor = monitor_for_callback();
  if (monitor == nullptr) return;
  discovery_apply(monitor, &key, sample != nullptr);
}

}  // namespace

bool discovery_topic_is_monitoring(const char* topic_name) {
  return topic_name != nullptr && strncmp(topic_name, kMonitoringTopicPrefix, kMonitoringTopicPrefixLength) == 0;
}

void discovery_apply(Monitor* monitor, const DDS::EntityKey_t* key, bool alive) {
  MonitorLockGuard guard(&monitor->description_lock);
  switch (entity_key_kind(key)) {
    case EntityKind::participant: {
      DomainParticipantInfo* participant = registry_add_participant(monitor, key);
      if (participant == nullptr) return;
      participant->alive = alive;
      if (!alive) {
        mark_departed<DataWriterInfo>(monitor->writers, key);
        mark_departed<DataReaderInfo>(monitor->readers, key);
      }
      return;
    }
    case EntityKind::writer:
      if (DataWriterInfo* writer = registry_add_writer(monitor, key)) writer->alive = alive;
      return;
    case EntityKind::reader:
      if (DataReaderInfo* reader = registry_add_reader(monitor, key)) reader->alive = alive;
      return;
    case EntityKind::none:
      return;
  }
}

void builtin_dr_on_data_available(DDS::DataReader* reader) {
  DDS::DataSeq* data = DDS::DataSeq::create(kTakeAtMost);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(kTakeAtMost);
  if (data != nullptr && infos != nullptr &&
      DDS::DataReader::take(reader, data, infos, kTakeAtMost, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    char name[kReaderNameSize] = "";
    DDS::DataReader::get_name(reader, name, sizeof name);
    const MonitorTopic kind = monitor_topic_from_name(DISCOVERY_READER_NAMES, name);
    const int32_t count = DDS::DataSeq::length(data);
    for (int32_t i = 0; i < count; ++i)
      handle_sample(kind, DDS::SampleInfoSeq::get(infos, i), DDS::DataSeq::get(data, i));
  }
  if (data != nullptr && infos != nullptr) DDS::DataReader::return_loan(reader, data, infos);
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}
