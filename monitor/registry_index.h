// The registry's index for lookups by key: beside each of the three maps of
// the Monitor, a flat hash table from the key's 16 octets to the record.
//
// The maps hold a key pointer into the record, so that a lookup reads the
// bucket, the node before, the node and the record's key, each a cache miss
// for a record that is touched once a statistics period. The index holds
// the octets and the record pointer in its slot: a lookup reads the table's
// control bytes and one slot, which prefetch can fetch ahead, and the
// record only afterwards, when it is used. The maps stay the registry's
// membership and its order of traversal; the index always holds exactly
// their entries (registry.cpp inserts and erases in both).
//
// Guarded by description_lock, as the maps are.
#pragma once
#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstring>

#include "monitor/entity_key.h"

class RegistryIndex {
 public:
  // The record of key in the map of kind (participant, writer or reader);
  // null when absent or for EntityKind::none.
  void* find(EntityKind map, const DDS::EntityKey_t* key) const;
  // Fetches into the cache what find of key will read (for a batch of
  // lookups, each issued a while before its find).
  void prefetch(EntityKind map, const DDS::EntityKey_t* key) const;
  // False when memory cannot be had; an entry of key is replaced.
  bool insert(EntityKind map, const DDS::EntityKey_t* key, void* record);
  void erase(EntityKind map, const DDS::EntityKey_t* key);

 private:
  // Keys of one participant differ in a few octets only: both words are
  // mixed, so that the table's low and high bits of the hash both vary.
  struct KeyHash {
    size_t operator()(const DDS::EntityKey_t& key) const;
  };
  struct KeyEqual {
    bool operator()(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b) const {
      return memcmp(a.value, b.value, sizeof a.value) == 0;
    }
  };
  using Table = absl::flat_hash_map<DDS::EntityKey_t, void*, KeyHash, KeyEqual>;

  Table* table(EntityKind map);
  const Table* table(EntityKind map) const;

  Table participants_;
  Table writers_;
  Table readers_;
};
