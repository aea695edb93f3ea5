/*
 * Keeps a registry of key types and builds maps on std::unordered_map from it. Registering stores
 * a key type's functions under an id; create copies them into the new map, so registering again
 * leaves existing maps as they are. The static functions cast the HashMap they get to HashMapImpl
 * and work on its table. registry_mutex guards the registry alone: a map has no lock, so threads
 * that share one must take turns themselves.
 */
#include "middleware/hash_map.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "middleware/hash_mix.h"

namespace DDS {
namespace {

struct KeyType {
  HashMap::HashFn hash = nullptr;
  HashMap::EqualsFn equals = nullptr;
  HashMap::CompareFn compare = nullptr;
  size_t key_size = 0;
};

std::mutex registry_mutex;
// Allocated once and never deleted, so it stays usable from static constructors and destructors
// whatever their order.
std::unordered_map<int32_t, KeyType>& registry() {
  static auto* types = new std::unordered_map<int32_t, KeyType>();
  return *types;
}

struct Hasher {
  KeyType type;
  // A 20-octet key is mixed as two words of 8 and a zero-padded tail of 4; memcpy allows keys at
  // any alignment.
  size_t operator()(const void* key) const {
    if (type.key_size == 0) return static_cast<size_t>(mix64(type.hash(key)));
    // Spread on all octets: keys of one participant differ only in a few.
    const auto* bytes = static_cast<const unsigned char*>(key);
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ type.key_size;
    size_t i = 0;
    for (; i + 8 <= type.key_size; i += 8) {
      uint64_t word;
      memcpy(&word, bytes + i, 8);
      h = mix64(h ^ word);
    }
    uint64_t tail = 0;
    memcpy(&tail, bytes + i, type.key_size - i);
    return static_cast<size_t>(mix64(h ^ tail));
  }
};

// Keys hashed over their octets are equal when their octets are (the
// registered equality cannot differ, or equal keys would hash apart).
struct Equal {
  KeyType type;
  // Padding counts as octets here, so a key type registered with its size must have none or fill
  // it alike in equal keys.
  bool operator()(const void* a, const void* b) const {
    return type.key_size != 0 ? memcmp(a, b, type.key_size) == 0 : type.equals(a, b);
  }
};

using Table = std::unordered_map<const void*, void*, Hasher, Equal>;

class HashMapImpl : public HashMap {
 public:
  HashMapImpl(const KeyType& type, uint32_t capacity) : table(capacity, Hasher{type}, Equal{type}) {}
  Table table;
};

HashMapImpl* impl(HashMap* map) { return static_cast<HashMapImpl*>(map); }
const HashMapImpl* impl(const HashMap* map) { return static_cast<const HashMapImpl*>(map); }

}  // namespace

bool HashMap::register_key_type(int32_t key_type, HashFn hash, EqualsFn equals, CompareFn compare,
                                size_t key_size) {
  if (hash == nullptr || equals == nullptr) return false;
  std::lock_guard<std::mutex> guard(registry_mutex);
  registry()[key_type] = KeyType{hash, equals, compare, key_size};
  return true;
}

HashMap* HashMap::create(int32_t key_type, uint32_t flags, uint32_t initial_capacity) {
  KeyType type;
  {
    std::lock_guard<std::mutex> guard(registry_mutex);
    auto it = registry().find(key_type);
    if (it == registry().end()) return nullptr;
    type = it->second;
  }
  try {
    return new HashMapImpl(type, initial_capacity);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Deletes through HashMapImpl because HashMap's destructor is neither public nor virtual.
void HashMap::destroy(HashMap* map) { delete impl(map); }

void* HashMap::get(const HashMap* map, const void* key) {
  if (map == nullptr || key == nullptr) return nullptr;
  auto it = impl(map)->table.find(key);
  return it == impl(map)->table.end() ? nullptr : it->second;
}

// emplace leaves an existing entry alone, so a replaced one is erased and inserted anew; changing
// just the value would keep a key pointer into the old record.
bool HashMap::put(HashMap* map, const void* key, void* value) {
  if (map == nullptr || key == nullptr) return false;
  try {
    auto result = impl(map)->table.emplace(key, value);
    if (!result.second) {
      // Keep the map's key pointing at the stored value's key.
      impl(map)->table.erase(result.first);
      impl(map)->table.emplace(key, value);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The value goes back to the caller to release. Its key often lies inside it, so the entry is
// erased first.
void* HashMap::remove(HashMap* map, const void* key) {
  if (map == nullptr || key == nullptr) return nullptr;
  auto it = impl(map)->table.find(key);
  if (it == impl(map)->table.end()) return nullptr;
  void* value = it->second;
  impl(map)->table.erase(it);
  return value;
}

size_t HashMap::size(const HashMap* map) { return map == nullptr ? 0 : impl(map)->table.size(); }

// visit must not put or remove entries of this map, since that can invalidate the loop's iterator.
void HashMap::for_each(const HashMap* map, VisitFn visit, void* context) {
  if (map == nullptr || visit == nullptr) return;
  for (const auto& entry : impl(map)->table)
    if (!visit(entry.first, entry.second, context)) return;
}

}  // namespace DDS
