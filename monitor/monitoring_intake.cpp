// Description and statistics intake: the listeners of the six monitoring
// readers. Each keeps a deep copy of an entity's latest sample on its record.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "app/logger.h"
#include "middleware/log_limit.h"
#include "monitor/early_descriptions.h"
#include "monitor/intake.h"
#include "monitor/monitor.h"

namespace {

// Samples taken per callback: each participant sends the statistics of all
// its endpoints at once, and a callback's own cost (the sequences, the
// reader's name, the re-dispatch) is paid per take, not per sample.
constexpr int32_t kSequenceCapacity = 64;
constexpr int32_t kReaderNameSize = 256;

// Every monitoring sample begins with the entity key it is about.
const DDS::EntityKey_t* key_of(const void* sample) { return static_cast<const DDS::EntityKey_t*>(sample); }

uint32_t group(const void* sample, int index) { return entity_key_group(key_of(sample), index); }

// Descriptions of entities the registry does not know are told with a
// debug line: a description that overtakes its entity's discovery sample
// is normal on a busy domain, and is published again; a writer's or
// reader's is also held for a while (monitor/early_descriptions.h) and
// stored when the discovery comes. A peer describing made-up entities by
// the thousand gets a few lines, and a count of the ones not mentioned.
DDS::LogLimit participant_drops(20, 10);
DDS::LogLimit writer_drops(20, 10);
DDS::LogLimit reader_drops(20, 10);

bool admit_drop_warning(DDS::LogLimit* limit, const char* what) {
  uint64_t suppressed = 0;
  if (!limit->admit(&suppressed)) return false;
  if (suppressed > 0)
    ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Skipped %llu more descriptions of unknown %s without a message",
         static_cast<unsigned long long>(suppressed), what);
  return true;
}

// The debug line of a stored description.
void log_update(const DDSMonitoring::DomainParticipantDescription* d) {
  ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Update DomainParticipantDescription(%08x %08x %08x)", group(d, 0), group(d, 1),
       group(d, 2));
}
void log_update(const DDSMonitoring::DataWriterDescription* d) {
  ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Update DataWriterDescription -> %s", d->topic_name != nullptr ? d->topic_name : "");
}
void log_update(const DDSMonitoring::DataReaderDescription* d) {
  ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Update DataReaderDescription -> %s", d->topic_name != nullptr ? d->topic_name : "");
}

// Stores a description copy on the record (releasing the previous one). A
// description equal to the one it replaces (the periodic re-sends) is no
// change of the registry.
template <typename Record, typename Description>
void replace_description(Monitor* monitor, Record* record, DDS::TypeSupport* support, void* copy,
                         const DescriptionDigest& digest) {
  if (record->description == nullptr || !DDS::TypeSupport::equal_samples(support, record->description, copy))
    ++monitor->description_generation;
  registry_release_description(monitor, record->description);
  record->description = static_cast<Description*>(copy);
  registry_share_parts(monitor, record->description);
  record->description_digest = digest;
}

// The description screens: a sample whose octets are those of the
// description its record holds (the periodic re-sends, nearly every
// description a steady domain sends) changes nothing, and is dropped before
// it is decoded; the update is logged as a store would log it. Only XCDR1
// payloads (the final description types' encoding, in either byte order) are
// told apart: their body begins with the entity key. Any other sample goes
// on to be decoded, and is then compared as a whole (description_unchanged).
template <typename Record>
bool screen_description(Monitor* monitor, Record* (*find)(const Monitor*, const DDS::EntityKey_t*),
                        const uint8_t* payload, size_t size) {
  constexpr size_t kKeyAt = 4;  // after the encapsulation header
  if (size < kKeyAt + sizeof(DDS::EntityKey_t) || payload[0] != 0 || payload[1] > 1) return true;
  DDS::EntityKey_t key;
  memcpy(key.value, payload + kKeyAt, sizeof key.value);
  uint8_t digest[16];
  DDS::TypeSupport::payload_digest(payload, size, digest);
  MonitorLockGuard guard(&monitor->description_lock);
  const Record* record = find(monitor, &key);
  if (record == nullptr || record->description == nullptr || !record->description_digest.known ||
      memcmp(record->description_digest.octets, digest, sizeof digest) != 0)
    return true;
  log_update(record->description);
  return false;
}

// Under description_lock: holds the description of an endpoint not yet
// discovered whose participant is (on a large domain, a participant is
// discovered well before its endpoints); false when it is not held. Keys
// of no known participant are never held: made up by the thousand, they
// would cost what nobody claims.
bool hold_early(Monitor* monitor, EntityKind kind, void* copy, DDS::TypeSupport* support,
                const DescriptionDigest& digest) {
  const DDS::EntityKey_t* key = key_of(copy);
  if (monitor->early_descriptions == nullptr || entity_key_kind(key) != kind) return false;
  DDS::EntityKey_t participant_key{};
  memcpy(participant_key.value, key->value, ENTITY_KEY_PREFIX_LENGTH);
  const DomainParticipantInfo* participant = registry_find_participant(monitor, &participant_key);
  return participant != nullptr && participant->alive &&
         monitor->early_descriptions->hold(*key, copy, support, registry_now_ms(), digest);
}

// Participant descriptions never create records, and are never held: a
// participant's discovery comes before its monitoring writer can be matched.
bool store_participant_description(Monitor* monitor, void* copy, const DescriptionDigest& digest) {
  MonitorLockGuard guard(&monitor->description_lock);
  DomainParticipantInfo* record = registry_find_participant(monitor, key_of(copy));
  if (record == nullptr) return false;
  replace_description<DomainParticipantInfo, DDSMonitoring::DomainParticipantDescription>(
      monitor, record, monitor->participant_description_support, copy, digest);
  log_update(record->description);
  return true;
}

// Writer and reader descriptions create the records of the middleware's
// built-in entities, which are never discovered; user entities get theirs
// from discovery only.
// A built-in key of another kind (0xc1, or a reader's on the writers'
// topic) creates nothing: each map holds keys of its own kind only.
template <typename Record, typename Description>
bool store_endpoint_description(Monitor* monitor, Record* (*find)(const Monitor*, const DDS::EntityKey_t*),
                                Record* (*add)(Monitor*, const DDS::EntityKey_t*), EntityKind kind,
                                DDS::TypeSupport* support, void* copy, const DescriptionDigest& digest,
                                bool* held) {
  MonitorLockGuard guard(&monitor->description_lock);
  Record* record = find(monitor, key_of(copy));
  if (record == nullptr && entity_key_is_builtin(key_of(copy)) && entity_key_kind(key_of(copy)) == kind) {
    record = add(monitor, key_of(copy));
    if (record != nullptr) registry_set_alive(monitor, record, true, registry_now_ms());
    ++monitor->description_generation;
  }
  if (record == nullptr) {
    *held = hold_early(monitor, kind, copy, support, digest);
    return false;
  }
  replace_description<Record, Description>(monitor, record, support, copy, digest);
  log_update(record->description);
  return true;
}

// Under description_lock: stores a held description on the record that
// discovery has just made, logged as any store.
template <typename Record, typename Description>
void claim_early(Monitor* monitor, Record* record, DDS::TypeSupport* support, void* copy,
                 const DescriptionDigest& digest) {
  if (record == nullptr) {
    DDS::TypeSupport::free_sample(support, copy);
    return;
  }
  replace_description<Record, Description>(monitor, record, support, copy, digest);
  log_update(record->description);
}

// Copies each sample of a taken batch onto its record, under one hold of
// description_lock (the lookups) and statistics_lock (the copies) for the
// whole batch: the samples of a batch arrive together, and a lock taken
// per sample made the intake and the window's refresh wake each other
// thousands of times a second. The statistics types own no memory, so a
// record's sample is allocated once and then overwritten in place.
template <typename Record, typename Statistics>
void store_statistics(Monitor* monitor, EntityKind map, Record* (*find)(const Monitor*, const DDS::EntityKey_t*),
                      DDS::TypeSupport* support, const void* const* samples, int32_t count) {
  static_assert(std::is_trivially_copyable_v<Statistics>, "statistics samples are copied in place");
  const int64_t now_ms = registry_now_ms();
  MonitorLockGuard description_guard(&monitor->description_lock);
  MonitorLockGuard statistics_guard(&monitor->statistics_lock);
  // A steady domain's records are touched once a period, so that the
  // index's slot, the record and its statistics are each a cache miss. Each
  // is asked for from memory for the whole batch before the first of them
  // is used (the slots, then the records, then their statistics), so that
  // the misses of a batch overlap rather than wait for one another.
  Record* records[kSequenceCapacity];
  for (int32_t from = 0; from < count; from += kSequenceCapacity) {
    const int32_t n = std::min(count - from, kSequenceCapacity);
    for (int32_t i = 0; i < n; ++i) registry_prefetch(monitor, map, key_of(samples[from + i]));
    for (int32_t i = 0; i < n; ++i) {
      records[i] = find(monitor, key_of(samples[from + i]));
      if (records[i] != nullptr) __builtin_prefetch(records[i], 1);
    }
    for (int32_t i = 0; i < n; ++i)
      if (records[i] != nullptr && records[i]->statistics != nullptr) __builtin_prefetch(records[i]->statistics, 1);
    for (int32_t i = 0; i < n; ++i) {
      Record* record = records[i];
      if (record == nullptr) continue;
      if (record->statistics == nullptr) {
        record->statistics = static_cast<Statistics*>(DDS::TypeSupport::alloc_sample(support));
        if (record->statistics == nullptr) continue;
      }
      std::memcpy(static_cast<void*>(record->statistics), samples[from + i], sizeof(Statistics));
      record->statistics_ms = now_ms;
      ++monitor->statistics_stored;
    }
  }
}

// True when the record of a description sample already holds an equal
// description: a periodic re-send, which is nearly every description a
// steady domain sends. It changes nothing, and is neither copied nor
// stored; the update is logged as a store would log it. Caller holds
// description_lock.
bool description_unchanged(Monitor* monitor, MonitorTopic topic, const void* sample, DDS::TypeSupport* support) {
  switch (topic) {
    case MonitorTopic::participant: {
      const DomainParticipantInfo* record = registry_find_participant(monitor, key_of(sample));
      if (record == nullptr || record->description == nullptr ||
          !DDS::TypeSupport::equal_samples(support, record->description, sample))
        return false;
      log_update(record->description);
      return true;
    }
    case MonitorTopic::writer: {
      const DataWriterInfo* record = registry_find_writer(monitor, key_of(sample));
      if (record == nullptr || record->description == nullptr ||
          !DDS::TypeSupport::equal_samples(support, record->description, sample))
        return false;
      log_update(record->description);
      return true;
    }
    case MonitorTopic::reader: {
      const DataReaderInfo* record = registry_find_reader(monitor, key_of(sample));
      if (record == nullptr || record->description == nullptr ||
          !DDS::TypeSupport::equal_samples(support, record->description, sample))
        return false;
      log_update(record->description);
      return true;
    }
    case MonitorTopic::unknown:
      break;
  }
  return false;
}

// Descriptions of a taken batch: the re-sends are told apart under one hold
// of description_lock, and only the others are copied and stored.
void descriptions_taken(Monitor* monitor, MonitorTopic topic, DDS::TypeSupport* support, const char* reader_name,
                        const void* const* samples, int32_t count) {
  bool unchanged[kSequenceCapacity] = {};
  {
    MonitorLockGuard guard(&monitor->description_lock);
    for (int32_t i = 0; i < count; ++i) unchanged[i] = description_unchanged(monitor, topic, samples[i], support);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (unchanged[i]) continue;
    void* copy = DDS::TypeSupport::clone_sample(support, samples[i]);
    if (copy != nullptr) description_store(monitor, topic, copy, support, reader_name);
  }
}

void statistics_taken(Monitor* monitor, MonitorTopic topic, DDS::TypeSupport* support, const char* reader_name,
                      const void* const* samples, int32_t count) {
  statistics_store_batch(monitor, topic, samples, count, reader_name);
}

// The sequences a listener thread takes into from one reader, kept for the
// thread's life: a sequence keeps the samples of its returned loans for its
// next take, so that a steady stream of statistics is decoded into the same
// few samples rather than into new ones each. The monitoring readers share
// a thread, and each has sequences of its own there, so that one reader's
// samples never displace another's.
struct TakeSequences {
  DDS::DataSeq* data = nullptr;
  DDS::SampleInfoSeq* infos = nullptr;
  TakeSequences() = default;
  TakeSequences(const TakeSequences&) = delete;
  TakeSequences& operator=(const TakeSequences&) = delete;
  ~TakeSequences() {
    DDS::DataSeq::destroy(data);
    DDS::SampleInfoSeq::destroy(infos);
  }
  // False while memory for them cannot be had (tried again next time).
  bool ready() {
    if (data == nullptr) data = DDS::DataSeq::create(kSequenceCapacity);
    if (infos == nullptr) infos = DDS::SampleInfoSeq::create(kSequenceCapacity);
    return data != nullptr && infos != nullptr;
  }
};

// The common frame of both callbacks: take what the reader holds (a
// sequence's worth; the reader calls again while samples remain) and hand
// the valid samples, still on loan, to handle in one batch.
void take_batch(DDS::DataReader* reader, bool statistics, const char* const names[3],
                void (*handle)(Monitor*, MonitorTopic, DDS::TypeSupport*, const char*, const void* const*, int32_t)) {
  char name[kReaderNameSize] = "";
  DDS::DataReader::get_name(reader, name, sizeof name);
  const MonitorTopic topic = monitor_topic_from_name(names, name);
  // By description or statistics, then topic (unknown last).
  thread_local TakeSequences taken[2][static_cast<int>(MonitorTopic::unknown) + 1];
  TakeSequences& sequences = taken[statistics ? 1 : 0][static_cast<int>(topic)];
  if (!sequences.ready()) return;
  DDS::DataSeq* data = sequences.data;
  DDS::SampleInfoSeq* infos = sequences.infos;
  if (DDS::DataReader::take(reader, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    auto* monitor = static_cast<Monitor*>(DDS::Entity::get_context(reader, 0));
    const void* valid[kSequenceCapacity];
    int32_t valid_count = 0;
    const int32_t count = DDS::DataSeq::length(data);
    for (int32_t i = 0; i < count && valid_count < kSequenceCapacity; ++i) {
      const DDS::SampleInfo* info = DDS::SampleInfoSeq::get(infos, i);
      const void* sample = DDS::DataSeq::get(data, i);
      if (info != nullptr && info->valid_data && sample != nullptr) valid[valid_count++] = sample;
    }
    if (monitor != nullptr && valid_count > 0)
      handle(monitor, topic, DDS::DataReader::get_type_support(reader), name, valid, valid_count);
  }
  DDS::DataReader::return_loan(reader, data, infos);
}

}  // namespace

void description_store(Monitor* monitor, MonitorTopic topic, void* copy, DDS::TypeSupport* reader_support,
                       const char* reader_name) {
  // The key as it came: once held, the copy belongs to the discovery that
  // claims it.
  const DDS::EntityKey_t key = *key_of(copy);
  auto part = [&key](int index) { return entity_key_group(&key, index); };
  bool held = false;
  // Worked out before description_lock is taken: serializing a description
  // costs more than the store itself.
  DescriptionDigest digest{};
  switch (topic) {
    case MonitorTopic::participant:
      digest = description_digest_of(monitor->participant_description_support, copy);
      if (store_participant_description(monitor, copy, digest)) return;
      if (admit_drop_warning(&participant_drops, "participants"))
        ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Cannot find DomainParticipantInfo(%08x %08x %08x). Skip update description",
             part(0), part(1), part(2));
      DDS::TypeSupport::free_sample(monitor->participant_description_support, copy);
      return;
    case MonitorTopic::writer:
      digest = description_digest_of(monitor->writer_description_support, copy);
      if (store_endpoint_description<DataWriterInfo, DDSMonitoring::DataWriterDescription>(
              monitor, registry_find_writer, registry_add_writer, EntityKind::writer,
              monitor->writer_description_support, copy, digest, &held))
        return;
      if (admit_drop_warning(&writer_drops, "data writers"))
        ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Cannot find DataWriterinfo(%08x %08x %08x %08x). Skip update description",
             part(0), part(1), part(2), part(3));
      if (!held) DDS::TypeSupport::free_sample(monitor->writer_description_support, copy);
      return;
    case MonitorTopic::reader:
      digest = description_digest_of(monitor->reader_description_support, copy);
      if (store_endpoint_description<DataReaderInfo, DDSMonitoring::DataReaderDescription>(
              monitor, registry_find_reader, registry_add_reader, EntityKind::reader,
              monitor->reader_description_support, copy, digest, &held))
        return;
      if (admit_drop_warning(&reader_drops, "data readers"))
        ZLOG(DDS::LOG_LEVEL_DEBUG, "Monitor Cannot find DataReaderinfo(%08x %08x %08x %08x). Skip update description",
             part(0), part(1), part(2), part(3));
      if (!held) DDS::TypeSupport::free_sample(monitor->reader_description_support, copy);
      return;
    case MonitorTopic::unknown:
      break;
  }
  ZLOG(DDS::LOG_LEVEL_ERROR, "Monitor Cannot update description: unknown dr_name(%s)", reader_name);
  DDS::TypeSupport::free_sample(reader_support, copy);
}

void description_claim_early_locked(Monitor* monitor, const DDS::EntityKey_t* key) {
  if (monitor->early_descriptions == nullptr) return;
  DescriptionDigest digest{};
  void* copy = monitor->early_descriptions->take(*key, &digest);
  if (copy == nullptr) return;
  // Only writer and reader keys, each under its own kind, are held
  // (hold_early), so the kind names the copy's type.
  switch (entity_key_kind(key)) {
    case EntityKind::writer:
      claim_early<DataWriterInfo, DDSMonitoring::DataWriterDescription>(
          monitor, registry_find_writer(monitor, key), monitor->writer_description_support, copy, digest);
      return;
    case EntityKind::reader:
      claim_early<DataReaderInfo, DDSMonitoring::DataReaderDescription>(
          monitor, registry_find_reader(monitor, key), monitor->reader_description_support, copy, digest);
      return;
    case EntityKind::participant:
    case EntityKind::none:
      return;
  }
}

void statistics_store_batch(Monitor* monitor, MonitorTopic topic, const void* const* samples, int32_t count,
                            const char* reader_name) {
  switch (topic) {
    case MonitorTopic::participant:
      store_statistics<DomainParticipantInfo, DDSMonitoring::SimpleDomainParticipantEntityStatistics>(
          monitor, EntityKind::participant, registry_find_participant, monitor->participant_statistics_support, samples, count);
      return;
    case MonitorTopic::writer:
      store_statistics<DataWriterInfo, DDSMonitoring::SimpleDataWriterEntityStatistics>(
          monitor, EntityKind::writer, registry_find_writer, monitor->writer_statistics_support, samples, count);
      return;
    case MonitorTopic::reader:
      store_statistics<DataReaderInfo, DDSMonitoring::SimpleDataReaderEntityStatistics>(
          monitor, EntityKind::reader, registry_find_reader, monitor->reader_statistics_support, samples, count);
      return;
    case MonitorTopic::unknown:
      break;
  }
  for (int32_t i = 0; i < count; ++i)
    ZLOG(DDS::LOG_LEVEL_ERROR, "Monitor Cannot update statistics: unknown dr_name(%s)", reader_name);
}

void statistics_store(Monitor* monitor, MonitorTopic topic, void* copy, DDS::TypeSupport* reader_support,
                      const char* reader_name) {
  const void* samples[1] = {copy};
  statistics_store_batch(monitor, topic, samples, 1, reader_name);
  switch (topic) {
    case MonitorTopic::participant:
      DDS::TypeSupport::free_sample(monitor->participant_statistics_support, copy);
      return;
    case MonitorTopic::writer:
      DDS::TypeSupport::free_sample(monitor->writer_statistics_support, copy);
      return;
    case MonitorTopic::reader:
      DDS::TypeSupport::free_sample(monitor->reader_statistics_support, copy);
      return;
    case MonitorTopic::unknown:
      break;
  }
  DDS::TypeSupport::free_sample(reader_support, copy);
}

bool description_screen(Monitor* monitor, MonitorTopic topic, const uint8_t* payload, size_t size) {
  switch (topic) {
    case MonitorTopic::participant:
      return screen_description(monitor, registry_find_participant, payload, size);
    case MonitorTopic::writer:
      return screen_description(monitor, registry_find_writer, payload, size);
    case MonitorTopic::reader:
      return screen_description(monitor, registry_find_reader, payload, size);
    case MonitorTopic::unknown:
      break;
  }
  return true;
}

bool participant_description_screen(const uint8_t* payload, size_t size, void* monitor) {
  return description_screen(static_cast<Monitor*>(monitor), MonitorTopic::participant, payload, size);
}
bool writer_description_screen(const uint8_t* payload, size_t size, void* monitor) {
  return description_screen(static_cast<Monitor*>(monitor), MonitorTopic::writer, payload, size);
}
bool reader_description_screen(const uint8_t* payload, size_t size, void* monitor) {
  return description_screen(static_cast<Monitor*>(monitor), MonitorTopic::reader, payload, size);
}

void desc_dr_on_data_available(DDS::DataReader* reader) {
  take_batch(reader, false, DESCRIPTION_READER_NAMES, descriptions_taken);
}

void stat_dr_on_data_available(DDS::DataReader* reader) {
  take_batch(reader, true, STATISTICS_READER_NAMES, statistics_taken);
}
