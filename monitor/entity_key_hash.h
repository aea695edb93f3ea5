// Hashing of entity keys for the maps of the monitor and its views.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "types/monitoring_types.h"

// FNV-1a over octets: keys of one participant differ in a few octets only.
inline size_t octets_hash(const uint8_t* octets, size_t count) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ octets[i]) * 1099511628211ull;
  return static_cast<size_t>(h);
}

struct EntityKeyHash {
  size_t operator()(const DDS::EntityKey_t& key) const { return octets_hash(key.value, sizeof key.value); }
};
struct EntityKeyEqual {
  bool operator()(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b) const {
    return memcmp(a.value, b.value, sizeof a.value) == 0;
  }
};
