// The middleware's generic hash map, from key pointers to value pointers.
//
// A key type is registered once under an id with its hash, equality and
// ordering functions; maps are created for a registered key type. The map
// stores the key pointer it is given (usually a member of the value record)
// and never copies or frees keys or values. When a key type is registered
// with its size in octets, the map spreads its buckets with its own mix of
// the key's octets and compares keys by their octets (so such keys must be
// equal exactly when their octets are); the registered hash is still the
// key type's hash.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DDS {

class HashMap {
 public:
  using HashFn = uint64_t (*)(const void* key);
  using EqualsFn = bool (*)(const void* a, const void* b);
  using CompareFn = int (*)(const void* a, const void* b);
  using VisitFn = bool (*)(const void* key, void* value, void* context);  // false stops

  // Registering an id again replaces its functions (for maps created later).
  static bool register_key_type(int32_t key_type, HashFn hash, EqualsFn equals, CompareFn compare,
                                size_t key_size = 0);
  // flags: reserved (0). initial_capacity: expected number of entries.
  // Null when the key type is not registered.
  static HashMap* create(int32_t key_type, uint32_t flags, uint32_t initial_capacity);
  // Releases the map, not its keys or values. Safe with null.
  static void destroy(HashMap* map);

  static void* get(const HashMap* map, const void* key);
  // Inserts or replaces; false when out of memory.
  static bool put(HashMap* map, const void* key, void* value);
  static void* remove(HashMap* map, const void* key);
  static size_t size(const HashMap* map);
  // Visits every entry in the map's own order.
  static void for_each(const HashMap* map, VisitFn visit, void* context);

 protected:
  HashMap() = default;
  ~HashMap() = default;
};

}  // namespace DDS
