/*
 * Keeps one record per participant, writer and reader, each entered under its key both in its
 * kind's DDS map and in one index that serves the lookups. Adding makes a zeroed record in both; a
 * change of liveness marks the record and queues its departure, and a later sweep frees departed
 * records from the front of that queue by age or by number. Descriptions may share texts and
 * sequences through pools held by the monitor, so they are released through the functions here and
 * before those pools are deleted. Init comes before any other use and teardown last.
 */
#include "monitor/registry.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>

#include "app/config.h"
#include "monitor/early_descriptions.h"
#include "monitor/registry_index.h"
#include "monitor/shared_sequences.h"
#include "monitor/shared_texts.h"

// One entry per departure, in order of departure (and so of departed_ms).
// An entry whose record returned, or departed again later, is stale: its
// time no longer matches the record's departed_ms, and it is dropped when
// it reaches the front.
struct RegistryDepartures {
  // Holds the key by value and no pointer to the record, so an entry stays usable after its record
  // was freed.
  struct Departure {
    int64_t at;
    EntityKind kind;
    DDS::EntityKey_t key;
  };
  std::deque<Departure> queue;
  // Not the queue's length, which includes stale entries: a record that left, returned and left
  // again has two entries but counts once.
  size_t departed = 0;  // records with departed_ms set
};

namespace {

constexpr uint32_t kInitialCapacity = 8;

template <typename Record>
Record* find(const Monitor* monitor, EntityKind kind, const DDS::EntityKey_t* key) {
  // The cast is unchecked: Record has to be the type that was added under kind. Without an index
  // nothing is found.
  return monitor->index != nullptr ? static_cast<Record*>(monitor->index->find(kind, key)) : nullptr;
}

// The map of a kind (participant, writer or reader).
DDS::HashMap* map_of(Monitor* monitor, EntityKind kind) {
  switch (kind) {
    case EntityKind::participant:
      return monitor->participants;
    case EntityKind::writer:
      return monitor->writers;
    case EntityKind::reader:
      return monitor->readers;
    case EntityKind::none:
      break;
  }
  // No map for none, which makes add return null.
  return nullptr;
}

// Inserted into the map and the index, or into neither.
template <typename Record>
Record* add(Monitor* monitor, EntityKind kind, const DDS::EntityKey_t* key) {
  // Adding a known key gives back the existing record unchanged, so callers need not look it up
  // first.
  if (Record* found = find<Record>(monitor, kind, key)) return found;
  DDS::HashMap* map = map_of(monitor, kind);
  if (map == nullptr || monitor->index == nullptr) return nullptr;
  // Zeroed memory is the valid empty state: no description, statistics or texts, not alive, and
  // departed_ms 0 for not departed. release_record relies on those nulls when a record is freed
  // before anything was filled in.
  auto* record = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (record == nullptr) return nullptr;
  // The map and the index are both given the address of the record's own key, so it must be filled
  // in before either insert.
  record->key = *key;
  if (!DDS::HashMap::put(map, &record->key, record)) {
    free(record);
    return nullptr;
  }
  if (!monitor->index->insert(kind, &record->key, record)) {
    // Undoes the map's insert before the record is freed, or the map would keep a pointer to freed
    // memory.
    DDS::HashMap::remove(map, &record->key);
    free(record);
    return nullptr;
  }
  return record;
}

void release(DDS::TypeSupport* support, void* sample) {
  if (sample != nullptr) DDS::TypeSupport::free_sample(support, sample);
}

// Overload resolution prefers this plain function for participants, so the template below, which
// needs the text and partition fields, is not instantiated for them and release_record can serve
// all three kinds.
void free_endpoint_texts(DomainParticipantInfo*) {}
template <typename Record>
void free_endpoint_texts(Record* record) {
  free(record->status_message);
  registry_free_partitions(record->partitions, record->partition_count);
}

// Frees the record with all it owns but does not take it out of the map or the index; that is left
// to the caller.
template <typename Record>
void release_record(Monitor* monitor, Record* record, DDS::TypeSupport* statistics_support) {
  registry_release_description(monitor, record->description);
  release(statistics_support, record->statistics);
  free_endpoint_texts(record);
  free(record);
}

template <typename Record>
void set_alive(Monitor* monitor, EntityKind kind, Record* record, bool alive, int64_t now_ms) {
  record->alive = alive;
  if (monitor->early_descriptions != nullptr) monitor->early_descriptions->expire(now_ms);
  RegistryDepartures* departures = monitor->departures;
  // Without a departure queue only the alive flag changes, and the record is never released by age
  // or count.
  if (departures == nullptr) return;
  if (alive) {
    // Only a record that was counted as departed is taken off the count. Its queue entry stays
    // behind and is stale from here on, as departed_ms becomes 0.
    if (record->departed_ms != 0) --departures->departed;
    record->departed_ms = 0;
    return;
  }
  if (record->departed_ms != 0) return;  // gone already: the first departure counts
  // Zero means not departed, so a clock at or below zero is stored as 1.
  record->departed_ms = now_ms > 0 ? now_ms : 1;
  ++departures->departed;
  departures->queue.push_back(RegistryDepartures::Departure{record->departed_ms, kind, record->key});
}

// Releases the record of one departure when it is still departed since
// then; false when the entry was stale.
template <typename Record>
bool release_departure(Monitor* monitor, const RegistryDepartures::Departure& departure,
                       DDS::TypeSupport* statistics_support) {
  // Example: a record leaves at 5000, returns, and leaves again at 9000. The entry of 5000 no
  // longer matches and is dropped; the entry of 9000 releases the record.
  auto* record = find<Record>(monitor, departure.kind, &departure.key);
  if (record == nullptr || record->departed_ms != departure.at) return false;
  // Out of the map and the index first, since release_record frees the key along with the record.
  DDS::HashMap::remove(map_of(monitor, departure.kind), &departure.key);
  monitor->index->erase(departure.kind, &departure.key);
  release_record(monitor, record, statistics_support);
  --monitor->departures->departed;
  return true;
}

bool release_departure(Monitor* monitor, const RegistryDepartures::Departure& departure) {
  switch (departure.kind) {
    case EntityKind::participant:
      return release_departure<DomainParticipantInfo>(monitor, departure, monitor->participant_statistics_support);
    case EntityKind::writer:
      return release_departure<DataWriterInfo>(monitor, departure, monitor->writer_statistics_support);
    case EntityKind::reader:
      return release_departure<DataReaderInfo>(monitor, departure, monitor->reader_statistics_support);
    case EntityKind::none:
      break;
  }
  return false;
}

// Releases every record of a map and the map itself.
template <typename Record>
void teardown(Monitor* monitor, DDS::HashMap*& map, DDS::TypeSupport* statistics_support) {
  if (map == nullptr) return;
  // The index still points to the freed records after this, so nothing may be looked up until
  // registry_teardown has deleted it.
  registry_visit<Record>(map, [&](Record* record) { release_record(monitor, record, statistics_support); });
  DDS::HashMap::destroy(map);
  map = nullptr;
}

}  // namespace

namespace {

template <typename Description>
void share_parts(Monitor* monitor, Description* description) {
  shared_texts_share(monitor->shared_texts, description);
  if (monitor->shared_representations != nullptr && description != nullptr)
    monitor->shared_representations->share(&description->qos.data_representation.value);
}

template <typename Description>
void release_endpoint_description(Monitor* monitor, DDS::TypeSupport* support, Description* description) {
  // The shared parts are given back while the description still exists; the release below ends it.
  shared_texts_unshare(monitor->shared_texts, description);
  if (monitor->shared_representations != nullptr && description != nullptr)
    monitor->shared_representations->unshare(&description->qos.data_representation.value);
  release(support, description);
}

}  // namespace

// Participant descriptions share nothing, which is why their release below goes straight to the
// type support.
void registry_share_parts(Monitor*, DDSMonitoring::DomainParticipantDescription*) {}
void registry_share_parts(Monitor* monitor, DDSMonitoring::DataWriterDescription* description) {
  share_parts(monitor, description);
}
void registry_share_parts(Monitor* monitor, DDSMonitoring::DataReaderDescription* description) {
  share_parts(monitor, description);
}

void registry_release_description(Monitor* monitor, DDSMonitoring::DomainParticipantDescription* description) {
  release(monitor->participant_description_support, description);
}
void registry_release_description(Monitor* monitor, DDSMonitoring::DataWriterDescription* description) {
  release_endpoint_description(monitor, monitor->writer_description_support, description);
}
void registry_release_description(Monitor* monitor, DDSMonitoring::DataReaderDescription* description) {
  release_endpoint_description(monitor, monitor->reader_description_support, description);
}

void registry_clear_text(Monitor* monitor, char** text) {
  if (monitor->shared_texts != nullptr) {
    monitor->shared_texts->clear(text);
    return;
  }
  // Without a pool the text is an ordinary heap string; a null one is fine here.
  free(*text);
  *text = nullptr;
}

// Frees each name and then the array itself; with a null array count is ignored.
void registry_free_partitions(char** names, uint32_t count) {
  if (names == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) free(names[i]);
  free(names);
}

bool registry_init(Monitor* monitor) {
  // The map spreads its buckets over all 16 octets; the registered hash
  // stays the byte sum.
  DDS::HashMap::register_key_type(ENTITY_KEY_TYPE_ID, entity_key_hash, entity_key_equals, entity_key_compare,
                                  sizeof(DDS::EntityKey_t));
  // Creating the maps needs the key type registered above.
  monitor->participants = DDS::HashMap::create(ENTITY_KEY_TYPE_ID, 0, kInitialCapacity);
  monitor->writers = DDS::HashMap::create(ENTITY_KEY_TYPE_ID, 0, kInitialCapacity);
  monitor->readers = DDS::HashMap::create(ENTITY_KEY_TYPE_ID, 0, kInitialCapacity);
  monitor->index = new (std::nothrow) RegistryIndex;
  monitor->departures = new (std::nothrow) RegistryDepartures;
  monitor->early_descriptions = new (std::nothrow) EarlyDescriptions;
  monitor->shared_texts = new (std::nothrow) SharedTexts;
  monitor->shared_representations = new (std::nothrow) SharedSequences(sizeof(DDS::DataRepresentationId_t));
  // Widened to 64 bits before the multiplication, so that a long retention does not overflow.
  monitor->retention_ms = static_cast<int64_t>(ZOMLET_DEFAULT_RETENTION_SECONDS) * 1000;
  monitor->retention_max_count = ZOMLET_DEFAULT_RETENTION_MAX_COUNT;
  // The two sharing pools are left out of the check: without them descriptions keep their own
  // copies. After a false return, registry_teardown frees whatever was made, as it accepts null
  // members.
  return monitor->participants != nullptr && monitor->writers != nullptr && monitor->readers != nullptr &&
         monitor->index != nullptr && monitor->departures != nullptr && monitor->early_descriptions != nullptr;
}

void registry_teardown(Monitor* monitor) {
  // Records go first, as releasing their descriptions uses the type supports and the sharing
  // pools.
  teardown<DomainParticipantInfo>(monitor, monitor->participants, monitor->participant_statistics_support);
  teardown<DataWriterInfo>(monitor, monitor->writers, monitor->writer_statistics_support);
  teardown<DataReaderInfo>(monitor, monitor->readers, monitor->reader_statistics_support);
  delete monitor->index;
  monitor->index = nullptr;
  delete monitor->departures;
  monitor->departures = nullptr;
  delete monitor->early_descriptions;  // releases what it holds through the supports
  monitor->early_descriptions = nullptr;
  delete monitor->shared_texts;  // after every description that used them
  monitor->shared_texts = nullptr;
  delete monitor->shared_representations;
  monitor->shared_representations = nullptr;
}

int64_t registry_now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345. The monotonic clock
  // keeps retention unaffected when the wall clock is set.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void registry_set_alive(Monitor* monitor, DomainParticipantInfo* record, bool alive, int64_t now_ms) {
  set_alive(monitor, EntityKind::participant, record, alive, now_ms);
}
void registry_set_alive(Monitor* monitor, DataWriterInfo* record, bool alive, int64_t now_ms) {
  set_alive(monitor, EntityKind::writer, record, alive, now_ms);
}
void registry_set_alive(Monitor* monitor, DataReaderInfo* record, bool alive, int64_t now_ms) {
  set_alive(monitor, EntityKind::reader, record, alive, now_ms);
}

void registry_release_departed(Monitor* monitor, int64_t now_ms, std::vector<RegistryReleased>* released) {
  RegistryDepartures* departures = monitor->departures;
  if (departures == nullptr) return;
  while (!departures->queue.empty()) {
    // A copy, because pop_front destroys the entry while its kind and key are still needed below.
    const RegistryDepartures::Departure departure = departures->queue.front();
    // With a retention of 60000 ms, a departure at 1000 expires at 61000.
    const bool expired = now_ms - departure.at >= monitor->retention_ms;
    // With a maximum of 2 and three departed records, the oldest goes at once, whatever its age,
    // and the loop then stops unless the next has expired.
    const bool over_count = departures->departed > monitor->retention_max_count;
    // Entries behind are no older; a stale one waits for its time too.
    if (!expired && !over_count) break;
    departures->queue.pop_front();
    // A stale entry changes neither the count nor the generation and is not reported.
    if (!release_departure(monitor, departure)) continue;
    ++monitor->description_generation;  // the records changed
    if (released != nullptr) released->push_back(RegistryReleased{departure.kind, departure.key});
  }
}

size_t registry_departed_count(const Monitor* monitor) {
  return monitor->departures != nullptr ? monitor->departures->departed : 0;
}

DomainParticipantInfo* registry_find_participant(const Monitor* monitor, const DDS::EntityKey_t* key) {
  return find<DomainParticipantInfo>(monitor, EntityKind::participant, key);
}
DataWriterInfo* registry_find_writer(const Monitor* monitor, const DDS::EntityKey_t* key) {
  return find<DataWriterInfo>(monitor, EntityKind::writer, key);
}
DataReaderInfo* registry_find_reader(const Monitor* monitor, const DDS::EntityKey_t* key) {
  return find<DataReaderInfo>(monitor, EntityKind::reader, key);
}

void registry_prefetch(const Monitor* monitor, EntityKind map, const DDS::EntityKey_t* key) {
  if (monitor->index != nullptr) monitor->index->prefetch(map, key);
}

DomainParticipantInfo* registry_add_participant(Monitor* monitor, const DDS::EntityKey_t* key) {
  return add<DomainParticipantInfo>(monitor, EntityKind::participant, key);
}
DataWriterInfo* registry_add_writer(Monitor* monitor, const DDS::EntityKey_t* key) {
  return add<DataWriterInfo>(monitor, EntityKind::writer, key);
}
DataReaderInfo* registry_add_reader(Monitor* monitor, const DDS::EntityKey_t* key) {
  return add<DataReaderInfo>(monitor, EntityKind::reader, key);
}

RegistryRecord registry_find(const Monitor* monitor, const DDS::EntityKey_t* key) {
  RegistryRecord found;
  // The kind is read from the key itself, so one lookup is enough instead of one per kind.
  found.kind = entity_key_kind(key);
  found.record = find<void>(monitor, found.kind, key);  // none: no map, no record
  return found;
}

// Untyped, so the caller has to go by kind before casting. Null both when there is no record and
// when the record has no description.
const void* RegistryRecord::description() const {
  if (const DomainParticipantInfo* p = participant()) return p->description;
  if (const DataWriterInfo* w = writer()) return w->description;
  if (const DataReaderInfo* r = reader()) return r->description;
  return nullptr;
}

bool RegistryRecord::alive() const {
  if (const DomainParticipantInfo* p = participant()) return p->alive;
  if (const DataWriterInfo* w = writer()) return w->alive;
  if (const DataReaderInfo* r = reader()) return r->alive;
  // No record also gives false, so this alone does not tell a departed entity from an unknown one.
  return false;
}

// Gives the address of the field, so the caller can replace the text in place; it is valid only as
// long as the record. Null for participants and when nothing was found.
char** RegistryRecord::status_message() const {
  if (DataWriterInfo* w = writer()) return &w->status_message;
  if (DataReaderInfo* r = reader()) return &r->status_message;
  return nullptr;
}
