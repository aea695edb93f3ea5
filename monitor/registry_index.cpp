/*
 * Finds, prefetches, inserts and erases record pointers in three hash tables, one per entity kind.
 * Each call first picks its table through table(), where null means the kind has none and the call
 * changes nothing. Records are only pointed to, so erasing or replacing an entry frees none.
 */
#include "monitor/registry_index.h"

#include <cstdint>
#include <new>

#include "middleware/hash_mix.h"

size_t RegistryIndex::KeyHash::operator()(const DDS::EntityKey_t& key) const {
  uint64_t words[2];
  memcpy(words, key.value, sizeof words);
  // A plain XOR of the two words would hash a key and its word-swapped twin alike; mixing one word
  // first makes their order count.
  return static_cast<size_t>(DDS::mix64(words[0] ^ DDS::mix64(words[1] ^ 0x9e3779b97f4a7c15ULL)));
}

RegistryIndex::Table* RegistryIndex::table(EntityKind map) {
  switch (map) {
    case EntityKind::participant:
      return &participants_;
    case EntityKind::writer:
      return &writers_;
    case EntityKind::reader:
      return &readers_;
    case EntityKind::none:
      break;
  }
  return nullptr;
}

const RegistryIndex::Table* RegistryIndex::table(EntityKind map) const {
  return const_cast<RegistryIndex*>(this)->table(map);
}

void* RegistryIndex::find(EntityKind map, const DDS::EntityKey_t* key) const {
  const Table* t = table(map);
  if (t == nullptr) return nullptr;
  const auto it = t->find(*key);
  return it == t->end() ? nullptr : it->second;
}

void RegistryIndex::prefetch(EntityKind map, const DDS::EntityKey_t* key) const {
  if (const Table* t = table(map)) t->prefetch(*key);
}

bool RegistryIndex::insert(EntityKind map, const DDS::EntityKey_t* key, void* record) {
  Table* t = table(map);
  if (t == nullptr) return false;
  try {
    (*t)[*key] = record;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void RegistryIndex::erase(EntityKind map, const DDS::EntityKey_t* key) {
  if (Table* t = table(map)) t->erase(*key);
}
