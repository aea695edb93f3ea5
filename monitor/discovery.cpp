// Discovery intake: the listener of the three built-in discovery readers.
// Creates the records of discovered entities and follows whether they are
// alive, and keeps the group QoS (partitions, presentation) that a writer's
// or reader's sample announces and the identity (name, host, process) that
// a participant's announces; everything else about an entity comes from its
// description.
#include <cstdlib>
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

// Bounds of the partition names kept, as the policy type has them.
constexpr uint32_t kMaxPartitions = 64;
constexpr size_t kMaxPartitionLength = 255;

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Logs the sample as its reader names it; false when it is to be dropped
// (a writer or reader of a monitoring topic). A sample with data of an
// entity that has left already is both its announcement and its leaving.
bool log_and_filter(MonitorTopic reader, const void* sample, bool alive) {
  switch (reader) {
    case MonitorTopic::participant:
      if (sample != nullptr) ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(p)");
      if (!alive) ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(p[UD])");
      return true;
    case MonitorTopic::writer: {
      if (sample != nullptr) {
        const char* topic = static_cast<const DDS::PublicationBuiltinTopicData*>(sample)->topic_name;
        if (discovery_topic_is_monitoring(topic)) return false;
        ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(w) -> %s", text_or_empty(topic));
      }
      if (!alive) ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(w[UD])");
      return true;
    }
    case MonitorTopic::reader: {
      if (sample != nullptr) {
        const char* topic = static_cast<const DDS::SubscriptionBuiltinTopicData*>(sample)->topic_name;
        if (discovery_topic_is_monitoring(topic)) return false;
        ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(r) -> %s", text_or_empty(topic));
      }
      if (!alive) ZLOG(DDS::LOG_LEVEL_VERBOSE, "Monitor Recv DATA(r[UD])");
      return true;
    }
    case MonitorTopic::unknown:
      break;
  }
  return true;
}

// Marks the writers or readers of a departed participant as gone, finding them by the key octets
// they share with it. A record without a description has no key to compare and is passed over.
// Runs under the lock that discovery_apply holds.
template <typename Record>
void mark_departed(Monitor* monitor, const DDS::HashMap* map, const DDS::EntityKey_t* participant, int64_t now_ms) {
  registry_visit<Record>(map, [&](Record* record) {
    if (record->description != nullptr && entity_key_same_prefix(&record->description->entity_key, participant))
      registry_set_alive(monitor, record, false, now_ms);
  });
}

void handle_sample(MonitorTopic reader, const DDS::SampleInfo* info, const void* sample) {
  if (info == nullptr) return;
  if (!info->valid_data) sample = nullptr;
  // Data whose instance is not alive: the entity came and left before its
  // announcement was taken (a short-lived entity, a busy machine); it is
  // recorded with that data, as departed.
  const bool alive = sample != nullptr && info->instance_state == DDS::ALIVE_INSTANCE_STATE;
  DDS::EntityKey_t key;
  memcpy(key.value, info->instance_handle.value, sizeof key.value);
  if (!log_and_filter(reader, sample, alive)) return;
  Monitor* monitor = monitor_for_callback();
  if (monitor == nullptr) return;
  const DDS::PartitionQosPolicy* partition = nullptr;
  const DDS::PresentationQosPolicy* presentation = nullptr;
  const DDS::ParticipantIdentity* identity = nullptr;
  if (sample != nullptr && reader == MonitorTopic::participant) {
    identity = &static_cast<const DDS::ParticipantBuiltinTopicData*>(sample)->identity;
  } else if (sample != nullptr && reader == MonitorTopic::writer) {
    const auto* publication = static_cast<const DDS::PublicationBuiltinTopicData*>(sample);
    partition = &publication->partition;
    presentation = &publication->presentation;
  } else if (sample != nullptr && reader == MonitorTopic::reader) {
    const auto* subscription = static_cast<const DDS::SubscriptionBuiltinTopicData*>(sample);
    partition = &subscription->partition;
    presentation = &subscription->presentation;
  }
  discovery_apply(monitor, &key, alive, partition, presentation, identity);
}

// A bounded copy of the announced names: a malloc'd array of malloc'd texts
// (null and 0 for none). False when memory cannot be had.
bool copy_partitions(const DDS::PartitionQosPolicy* partition, char*** names, uint32_t* count) {
  *names = nullptr;
  *count = 0;
  const DDS::Sequence<char*>* sequence = partition->name;
  // Having no names is a success: the caller then stores null and 0, which clears the names of an
  // earlier sample.
  if (sequence == nullptr || sequence->buffer == nullptr || sequence->length == 0) return true;
  // Of 100 announced names the first 64 are kept, and the rest are dropped without an error.
  const uint32_t kept = sequence->length < kMaxPartitions ? sequence->length : kMaxPartitions;
  auto* copy = static_cast<char**>(calloc(kept, sizeof(char*)));
  if (copy == nullptr) return false;
  for (uint32_t i = 0; i < kept; ++i) {
    // A null name becomes an empty text, so the finished array has no null entries.
    copy[i] = strndup(text_or_empty(sequence->buffer[i]), kMaxPartitionLength);
    if (copy[i] == nullptr) {
      // Entries 0 to i - 1 hold texts at this point, so i is the number to free.
      registry_free_partitions(copy, i);
      return false;
    }
  }
  *names = copy;
  *count = kept;
  return true;
}

template <typename Record>
void store_group(Record* record, const DDS::PartitionQosPolicy* partition,
                 const DDS::PresentationQosPolicy* presentation) {
  // Stored first, so it is kept even when the partition names cannot be copied.
  if (presentation != nullptr) record->presentation = *presentation;
  if (partition == nullptr) return;
  char** names = nullptr;
  uint32_t count = 0;
  // The new names are complete before the old ones are freed, so a lack of memory leaves the
  // record with its earlier names.
  if (!copy_partitions(partition, &names, &count)) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Monitor Cannot keep the partitions of an endpoint: out of memory");
    return;
  }
  registry_free_partitions(record->partitions, record->partition_count);
  // The record now owns the copy. Names and count must change together, because the count tells
  // how many texts to free next time.
  record->partitions = names;
  record->partition_count = count;
}

}  // namespace

bool discovery_topic_is_monitoring(const char* topic_name) {
  // Anything that begins with the prefix matches, including the prefix alone; a null name does
  // not.
  return topic_name != nullptr && strncmp(topic_name, kMonitoringTopicPrefix, kMonitoringTopicPrefixLength) == 0;
}

void discovery_apply(Monitor* monitor, const DDS::EntityKey_t* key, bool alive,
                     const DDS::PartitionQosPolicy* partition, const DDS::PresentationQosPolicy* presentation,
                     const DDS::ParticipantIdentity* identity) {
  MonitorLockGuard guard(&monitor->description_lock);
  // Discovery samples come on changes only: each one counts.
  ++monitor->description_generation;
  const int64_t now_ms = registry_now_ms();
  switch (entity_key_kind(key)) {
    case EntityKind::participant: {
      DomainParticipantInfo* participant = registry_add_participant(monitor, key);
      if (participant == nullptr) return;
      registry_set_alive(monitor, participant, alive, now_ms);
      if (identity != nullptr) participant->identity = *identity;
      if (!alive) {
        mark_departed<DataWriterInfo>(monitor, monitor->writers, key, now_ms);
        mark_departed<DataReaderInfo>(monitor, monitor->readers, key, now_ms);
      }
      return;
    }
    case EntityKind::writer:
      if (DataWriterInfo* writer = registry_add_writer(monitor, key)) {
        registry_set_alive(monitor, writer, alive, now_ms);
        store_group(writer, partition, presentation);
        if (alive) description_claim_early_locked(monitor, key);
      }
      return;
    case EntityKind::reader:
      if (DataReaderInfo* reader = registry_add_reader(monitor, key)) {
        registry_set_alive(monitor, reader, alive, now_ms);
        store_group(reader, partition, presentation);
        if (alive) description_claim_early_locked(monitor, key);
      }
      return;
    case EntityKind::none:
      return;
  }
}

// Takes one batch and applies it sample by sample. The order matters: the samples are used while
// on loan, then the loan is returned, and only then are the sequences that carried it destroyed.
void builtin_dr_on_data_available(DDS::DataReader* reader) {
  DDS::DataSeq* data = DDS::DataSeq::create(kTakeAtMost);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(kTakeAtMost);
  if (data != nullptr && infos != nullptr &&
      DDS::DataReader::take(reader, data, infos, kTakeAtMost, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    char name[kReaderNameSize] = "";
    DDS::DataReader::get_name(reader, name, sizeof name);
    // The readers share this listener, so the reader's name has to tell the type of the samples;
    // handle_sample casts them by it.
    const MonitorTopic kind = monitor_topic_from_name(DISCOVERY_READER_NAMES, name);
    const int32_t count = DDS::DataSeq::length(data);
    for (int32_t i = 0; i < count; ++i)
      handle_sample(kind, DDS::SampleInfoSeq::get(infos, i), DDS::DataSeq::get(data, i));
  }
  // Runs even when the take did not succeed, as long as both sequences exist.
  if (data != nullptr && infos != nullptr) DDS::DataReader::return_loan(reader, data, infos);
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}
