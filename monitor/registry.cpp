#include "monitor/registry.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kInitialCapacity = 8;

template <typename Record>
Record* find(const DDS::HashMap* map, const DDS::EntityKey_t* key) {
  return static_cast<Record*>(DDS::HashMap::get(map, key));
}

template <typename Record>
Record* add(DDS::HashMap* map, const DDS::EntityKey_t* key) {
  if (Record* found = find<Record>(map, key)) return found;
  auto* record = static_cast<Record*>(calloc(1, sizeof(Record)));
  if (record == nullptr) return nullptr;
  record->key = *key;
  if (!DDS::HashMap::put(map, &record->key, record)) {
    free(record);
    return nullptr;
  }
  return record;
}

void release(DDS::TypeSupport* support, void* sample) {
  if (sample != nullptr) DDS::TypeSupport::free_sample(support, sample);
}

void free_endpoint_texts(DomainParticipantInfo*) {}
template <typename Record>
void free_endpoint_texts(Record* record) {
  free(record->status_message);
  registry_free_partitions(record->partitions, record->partition_count);
}

// Releases every record of a map and the map itself.
template <typename Record>
void teardown(DDS::HashMap*& map, DDS::TypeSupport* description_support, DDS::TypeSupport* statistics_support) {
  if (map == nullptr) return;
  registry_visit<Record>(map, [&](Record* record) {
    release(description_support, record->description);
    release(statistics_support, record->statistics);
    free_endpoint_texts(record);
    free(record);
  });
  DDS::HashMap::destroy(map);
  map = nullptr;
}

}  // namespace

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
  monitor->participants = DDS::HashMap::create(ENTITY_KEY_TYPE_ID, 0, kInitialCapacity);
  monitor->writers = DDS::HashMap::create(ENTITY_KEY_TYPE_ID, 0, kInitialCapacity);
  monitor->readers = DDS::HashMap::create(ENTITY_KEY_TYPE_ID, 0, kInitialCapacity);
  return monitor->participants != nullptr && monitor->writers != nullptr && monitor->readers != nullptr;
}

void registry_teardown(Monitor* monitor) {
  teardown<DomainParticipantInfo>(monitor->participants, monitor->participant_description_support,
                                  monitor->participant_statistics_support);
  teardown<DataWriterInfo>(monitor->writers, monitor->writer_description_support,
                           monitor->writer_statistics_support);
  teardown<DataReaderInfo>(monitor->readers, monitor->reader_description_support,
                           monitor->reader_statistics_support);
}

DomainParticipantInfo* registry_find_participant(const Monitor* monitor, const DDS::EntityKey_t* key) {
  return find<DomainParticipantInfo>(monitor->participants, key);
}
DataWriterInfo* registry_find_writer(const Monitor* monitor, const DDS::EntityKey_t* key) {
  return find<DataWriterInfo>(monitor->writers, key);
}
DataReaderInfo* registry_find_reader(const Monitor* monitor, const DDS::EntityKey_t* key) {
  return find<DataReaderInfo>(monitor->readers, key);
}

DomainParticipantInfo* registry_add_participant(Monitor* monitor, const DDS::EntityKey_t* key) {
  return add<DomainParticipantInfo>(monitor->participants, key);
}
DataWriterInfo* registry_add_writer(Monitor* monitor, const DDS::EntityKey_t* key) {
  return add<DataWriterInfo>(monitor->writers, key);
}
DataReaderInfo* registry_add_reader(Monitor* monitor, const DDS::EntityKey_t* key) {
  return add<DataReaderInfo>(monitor->readers, key);
}

RegistryRecord registry_find(const Monitor* monitor, const DDS::EntityKey_t* key) {
  RegistryRecord found;
  found.kind = entity_key_kind(key);
  switch (found.kind) {
    case EntityKind::participant:
      found.record = registry_find_participant(monitor, key);
      break;
    case EntityKind::writer:
      found.record = registry_find_writer(monitor, key);
      break;
    case EntityKind::reader:
      found.record = registry_find_reader(monitor, key);
      break;
    case EntityKind::none:
      break;
  }
  return found;
}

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
  return false;
}

char** RegistryRecord::status_message() const {
  if (DataWriterInfo* w = writer()) return &w->status_message;
  if (DataReaderInfo* r = reader()) return &r->status_message;
  return nullptr;
}
