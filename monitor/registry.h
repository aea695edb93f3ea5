// The registry: one record per participant, data writer and data reader ever
// heard of in the domain, in three maps of the Monitor keyed by entity key.
//
// Records are plain, allocated zeroed, and begin with their key, which is the
// map key's storage. A record owns its description and statistics (deep
// copies released through the Monitor's matching type support), its
// status_message (malloc'd text) and, for writers and readers, its
// partitions (a malloc'd array of partition_count malloc'd names).
//
// A record whose entity left the domain (alive false after it was alive or
// announced gone) is kept for the monitor's retention time, and at most
// retention_max_count such records, then released, the oldest departure
// first (registry_release_departed, called by the UI thread's refresh only).
// So a record pointer found under description_lock stays valid on the UI
// thread until its next refresh, and on other threads only while they hold
// description_lock; the samples it points to only under their lock.
//
// A writer's or reader's group QoS (partitions, presentation) is what its
// latest valid discovery sample announced for its publisher or subscriber;
// descriptions do not carry it. Zeroed, as before any such sample, it is the
// DDS default: no names (the default partition "") and INSTANCE
// presentation without coherent or ordered access.
//
// The topic name, type name, metastring and data representations of a
// stored writer's or reader's description may be shared with other
// records' descriptions (monitor/shared_texts.h, shared_sequences.h): read
// them freely, but replace or free one only through
// registry_release_description, or a text alone through registry_clear_text.
//
// Locks (both in the Monitor): description_lock guards map membership (every
// lookup, insertion and traversal), `alive`, `description` and its digest, the group QoS and
// a participant's identity; statistics_lock guards `statistics` and
// `statistics_ms`. A thread that holds both takes
// description_lock first. status_message is used on the UI thread only.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "middleware/dcps.h"
#include "middleware/hash_map.h"
#include "middleware/type_support.h"
#include "monitor/description_digest.h"
#include "monitor/entity_key.h"
#include "types/monitoring_types.h"

struct DomainParticipantInfo {
  DDS::EntityKey_t key;
  DDSMonitoring::DomainParticipantDescription* description;
  DescriptionDigest description_digest;
  DDSMonitoring::SimpleDomainParticipantEntityStatistics* statistics;
  int64_t statistics_ms;  // registry clock when `statistics` arrived
  bool alive;
  // Entity name, host, process, addresses and vendor as the latest discovery
  // sample with data announced them (bounded, not checked for UTF-8); all
  // zero until one came.
  DDS::ParticipantIdentity identity;
  int64_t departed_ms;  // registry clock at the departure while departed; 0 otherwise
};

struct DataWriterInfo {
  DDS::EntityKey_t key;
  DDSMonitoring::DataWriterDescription* description;
  DDSMonitoring::SimpleDataWriterEntityStatistics* statistics;
  int64_t statistics_ms;  // registry clock when `statistics` arrived
  int64_t departed_ms;    // registry clock at the departure while departed; 0 otherwise
  char* status_message;
  char** partitions;  // as announced, at most 64 names of at most 255 characters; null when none
  // The narrow members last, packed: one record of thousands is a small
  // allocation, and padding would take it into the next size class.
  DescriptionDigest description_digest;
  bool alive;
  uint32_t partition_count;  // 0: the default partition
  DDS::PresentationQosPolicy presentation;
};

struct DataReaderInfo {
  DDS::EntityKey_t key;
  DDSMonitoring::DataReaderDescription* description;
  DDSMonitoring::SimpleDataReaderEntityStatistics* statistics;
  int64_t statistics_ms;  // registry clock when `statistics` arrived
  int64_t departed_ms;    // registry clock at the departure while departed; 0 otherwise
  char* status_message;
  char** partitions;  // as announced, at most 64 names of at most 255 characters; null when none
  // The narrow members last, packed: one record of thousands is a small
  // allocation, and padding would take it into the next size class.
  DescriptionDigest description_digest;
  bool alive;
  uint32_t partition_count;  // 0: the default partition
  DDS::PresentationQosPolicy presentation;
};

struct RegistryDepartures;
class RegistryIndex;
class EarlyDescriptions;
class SharedTexts;
class SharedSequences;

struct Monitor {
  DDS::HashMap* participants;  // DDS::EntityKey_t -> DomainParticipantInfo
  DDS::HashMap* writers;       // DDS::EntityKey_t -> DataWriterInfo
  DDS::HashMap* readers;       // DDS::EntityKey_t -> DataReaderInfo
  // Owned: the three maps' entries again, for lookups by key
  // (monitor/registry_index.h).
  RegistryIndex* index;
  pthread_mutex_t description_lock;
  pthread_mutex_t statistics_lock;
  // Counts the changes description_lock guards (a record added, alive
  // changed, a description that differs from the one it replaces, group
  // QoS); read and bumped under that lock. Equal counts mean equal records
  // apart from statistics, so work that depends on nothing else (the
  // problems analysis) need not run again.
  uint64_t description_generation;
  // Statistics samples stored on a record so far, bumped under
  // statistics_lock (the intake benchmark's count of what got through).
  uint64_t statistics_stored;
  DDS::TypeSupport* participant_description_support;
  DDS::TypeSupport* writer_description_support;
  DDS::TypeSupport* reader_description_support;
  DDS::TypeSupport* participant_statistics_support;
  DDS::TypeSupport* writer_statistics_support;
  DDS::TypeSupport* reader_statistics_support;
  RegistryDepartures* departures;  // owned: departed records in order of departure
  int64_t retention_ms;            // how long a departed record is kept
  uint32_t retention_max_count;    // departed records kept at most
  // Owned: descriptions that came before their entity's discovery
  // (monitor/early_descriptions.h), guarded by description_lock.
  EarlyDescriptions* early_descriptions;
  // Owned: the texts that stored writer and reader descriptions share
  // (monitor/shared_texts.h), guarded by description_lock. Null: none are
  // shared.
  SharedTexts* shared_texts;
  // Owned, the same for their QoS's data representations
  // (monitor/shared_sequences.h).
  SharedSequences* shared_representations;
};

// Key-type id of DDS::EntityKey_t in the middleware's hash map.
constexpr int32_t ENTITY_KEY_TYPE_ID = 10;

// Holds one of the monitor's mutexes for a scope.
class MonitorLockGuard {
 public:
  explicit MonitorLockGuard(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
  ~MonitorLockGuard() { pthread_mutex_unlock(mutex_); }
  MonitorLockGuard(const MonitorLockGuard&) = delete;
  MonitorLockGuard& operator=(const MonitorLockGuard&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// Registers the entity key with the hash map and creates the three maps
// and the departures, with the default retention (an hour, 10,000
// records); false when a map cannot be had (the maps made so far stay in the monitor
// for registry_teardown).
bool registry_init(Monitor* monitor);
// Releases every record (samples through the monitor's supports, status
// messages, the record) and the three maps. Takes no lock.
void registry_teardown(Monitor* monitor);

// A description copy about to be stored on its record, its texts and data
// representations made the shared copies; and the release of a stored description (its shared texts
// handed back, then the sample through the monitor's type support; null:
// nothing). Caller holds description_lock.
void registry_share_parts(Monitor* monitor, DDSMonitoring::DomainParticipantDescription* description);
void registry_share_parts(Monitor* monitor, DDSMonitoring::DataWriterDescription* description);
void registry_share_parts(Monitor* monitor, DDSMonitoring::DataReaderDescription* description);
void registry_release_description(Monitor* monitor, DDSMonitoring::DomainParticipantDescription* description);
void registry_release_description(Monitor* monitor, DDSMonitoring::DataWriterDescription* description);
void registry_release_description(Monitor* monitor, DDSMonitoring::DataReaderDescription* description);

// Empties one text member of a stored writer's or reader's description
// (sets it to null), handing back its shared copy or freeing its own; the
// caller may then give it a text of its own. Caller holds
// description_lock.
void registry_clear_text(Monitor* monitor, char** text);

// Releases a record's partitions array (null: nothing).
void registry_free_partitions(char** names, uint32_t count);

// Lookups by key; null when absent. Caller holds description_lock.
DomainParticipantInfo* registry_find_participant(const Monitor* monitor, const DDS::EntityKey_t* key);
DataWriterInfo* registry_find_writer(const Monitor* monitor, const DDS::EntityKey_t* key);
DataReaderInfo* registry_find_reader(const Monitor* monitor, const DDS::EntityKey_t* key);

// Fetches into the cache what a lookup of key in the map of kind map will
// read, for a batch of lookups issued some while before them. Caller holds
// description_lock.
void registry_prefetch(const Monitor* monitor, EntityKind map, const DDS::EntityKey_t* key);

// A record of any kind, as registry_find gives it: its kind (the key's,
// EntityKind's values being the window's target kinds 1 to 3) and the
// record, null when there is none.
struct RegistryRecord {
  EntityKind kind = EntityKind::none;
  void* record = nullptr;  // DomainParticipantInfo, DataWriterInfo or DataReaderInfo by kind

  explicit operator bool() const { return record != nullptr; }
  DomainParticipantInfo* participant() const {
    return kind == EntityKind::participant ? static_cast<DomainParticipantInfo*>(record) : nullptr;
  }
  DataWriterInfo* writer() const { return kind == EntityKind::writer ? static_cast<DataWriterInfo*>(record) : nullptr; }
  DataReaderInfo* reader() const { return kind == EntityKind::reader ? static_cast<DataReaderInfo*>(record) : nullptr; }
  // The record's description (null while it has none) and alive state.
  const void* description() const;
  bool alive() const;
  // A writer's or reader's status message; null for a participant.
  char** status_message() const;
};

// The record of key in the map its kind byte names. Caller holds
// description_lock.
RegistryRecord registry_find(const Monitor* monitor, const DDS::EntityKey_t* key);

// The record of key, created zeroed with the key and inserted when absent;
// null when memory cannot be had. Caller holds description_lock.
DomainParticipantInfo* registry_add_participant(Monitor* monitor, const DDS::EntityKey_t* key);
DataWriterInfo* registry_add_writer(Monitor* monitor, const DDS::EntityKey_t* key);
DataReaderInfo* registry_add_reader(Monitor* monitor, const DDS::EntityKey_t* key);

// Milliseconds of a monotonic clock, the time base of departures.
int64_t registry_now_ms();

// Sets a record's `alive`. A departure (alive false, the record not
// already departed) is noted at now_ms, the release's time base, which
// never goes back from one call to the next; a return forgets it. Caller
// holds description_lock.
void registry_set_alive(Monitor* monitor, DomainParticipantInfo* record, bool alive, int64_t now_ms);
void registry_set_alive(Monitor* monitor, DataWriterInfo* record, bool alive, int64_t now_ms);
void registry_set_alive(Monitor* monitor, DataReaderInfo* record, bool alive, int64_t now_ms);

// What registry_release_departed released: kind (entity_key.h) and key.
struct RegistryReleased {
  EntityKind kind;
  DDS::EntityKey_t key;
};

// Releases the records departed for retention_ms or longer at now_ms, and
// the oldest departed ones beyond retention_max_count; appends each
// released key to *released. Its cost is that of what it releases, not of
// the records kept. Caller holds description_lock and statistics_lock, on
// the UI thread.
void registry_release_departed(Monitor* monitor, int64_t now_ms, std::vector<RegistryReleased>* released);
// Records departed and not yet released.
size_t registry_departed_count(const Monitor* monitor);

// Visits every record of a map in the map's own order; fn(Record*) returns
// nothing. Caller holds description_lock.
template <typename Record, typename Fn>
void registry_visit(const DDS::HashMap* map, Fn&& fn) {
  DDS::HashMap::for_each(
      map,
      [](const void*, void* value, void* context) {
        (*static_cast<Fn*>(context))(static_cast<Record*>(value));
        return true;
      },
      &fn);
}

// registry_visit, with each record handed to fn a few visits after it was
// asked for from memory (and with_statistics, its statistics a few after
// that): records lie scattered on the heap, and the listener writes them,
// so that each would otherwise wait for memory in turn. The order is the
// map's.
template <typename Record, bool with_statistics, typename Fn>
void registry_visit_ahead(const DDS::HashMap* map, Fn&& fn) {
  constexpr size_t kAhead = 8;
  Record* pending[kAhead] = {};
  size_t seen = 0;
  registry_visit<Record>(map, [&](Record* record) {
    __builtin_prefetch(record);
    if (with_statistics && seen >= kAhead / 2)
      __builtin_prefetch(pending[(seen - kAhead / 2) % kAhead]->statistics);
    if (seen >= kAhead) fn(pending[seen % kAhead]);
    pending[seen % kAhead] = record;
    ++seen;
  });
  for (size_t i = seen > kAhead ? seen - kAhead : 0; i < seen; ++i) fn(pending[i % kAhead]);
}
