#include "middleware/hash_map.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace DDS {
namespace {

struct KeyType {
  HashMap::HashFn hash = nullptr;
  HashMap::EqualsFn equals = nullptr;
  HashMap::CompareFn compare = nullptr;
  size_t key_size = 0;
};

std::mutex registry_mutex;
std::unordered_map<int32_t, KeyType>& registry() {
  static auto* types = new std::unordered_map<int32_t, KeyType>();
  return *types;
}

// 64-bit finaliser (splitmix64).
uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

struct Hasher {
  KeyType type;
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
bool keys_equal(const KeyType& type, const void* a, const void* b) {
  return type.key_size != 0 ? memcmp(a, b, type.key_size) == 0 : type.equals(a, b);
}

// Open addressing with linear probing: a lookup reads one run of adjacent
// slots and compares a key only when its spread hash matches, instead of
// walking a chain of nodes spread over the heap. Removal shifts the rest of
// the run back, so no slot is ever a tombstone.
struct Slot {
  uint64_t hash = 0;
  const void* key = nullptr;  // null: empty
  void* value = nullptr;
};

class HashMapImpl : public HashMap {
 public:
  explicit HashMapImpl(const KeyType& type) : hasher_{type} {}
  ~HashMapImpl() { delete[] slots_; }
  HashMapImpl(const HashMapImpl&) = delete;
  HashMapImpl& operator=(const HashMapImpl&) = delete;

  // False when out of memory.
  bool reserve(size_t entries) {
    size_t capacity = kMinCapacity;
    while (capacity - capacity / 4 < entries) capacity *= 2;  // at most three quarters full
    return capacity <= capacity_ || rehash(capacity);
  }

  void* get(const void* key) const {
    if (count_ == 0) return nullptr;
    const uint64_t hash = hasher_(key);
    for (size_t i = hash & mask(); slots_[i].key != nullptr; i = (i + 1) & mask())
      if (slots_[i].hash == hash && keys_equal(hasher_.type, slots_[i].key, key)) return slots_[i].value;
    return nullptr;
  }

  bool put(const void* key, void* value) {
    if (!reserve(count_ + 1)) return false;
    const uint64_t hash = hasher_(key);
    size_t i = hash & mask();
    for (; slots_[i].key != nullptr; i = (i + 1) & mask()) {
      if (slots_[i].hash == hash && keys_equal(hasher_.type, slots_[i].key, key)) {
        // Keep the map's key pointing at the stored value's key.
        slots_[i].key = key;
        slots_[i].value = value;
        return true;
      }
    }
    slots_[i] = Slot{hash, key, value};
    ++count_;
    return true;
  }

  void* remove(const void* key) {
    if (count_ == 0) return nullptr;
    const uint64_t hash = hasher_(key);
    size_t hole = hash & mask();
    for (;; hole = (hole + 1) & mask()) {
      if (slots_[hole].key == nullptr) return nullptr;
      if (slots_[hole].hash == hash && keys_equal(hasher_.type, slots_[hole].key, key)) break;
    }
    void* value = slots_[hole].value;
    // Moves back each later entry of the run whose home slot does not lie
    // between the hole and it, so that every entry stays reachable.
    for (size_t next = (hole + 1) & mask(); slots_[next].key != nullptr; next = (next + 1) & mask()) {
      const size_t home = slots_[next].hash & mask();
      if (((next - home) & mask()) >= ((next - hole) & mask())) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = Slot{};
    --count_;
    return value;
  }

  size_t size() const { return count_; }

  void for_each(VisitFn visit, void* context) const {
    for (size_t i = 0; i < capacity_; ++i)
      if (slots_[i].key != nullptr && !visit(slots_[i].key, slots_[i].value, context)) return;
  }

 private:
  static constexpr size_t kMinCapacity = 16;

  size_t mask() const { return capacity_ - 1; }

  bool rehash(size_t capacity) {
    Slot* slots = new (std::nothrow) Slot[capacity];
    if (slots == nullptr) return false;
    for (size_t i = 0; i < capacity_; ++i) {
      if (slots_[i].key == nullptr) continue;
      size_t j = slots_[i].hash & (capacity - 1);
      while (slots[j].key != nullptr) j = (j + 1) & (capacity - 1);
      slots[j] = slots_[i];
    }
    delete[] slots_;
    slots_ = slots;
    capacity_ = capacity;
    return true;
  }

  Hasher hasher_;
  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // a power of two, or 0
  size_t count_ = 0;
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
  (void)flags;
  KeyType type;
  {
    std::lock_guard<std::mutex> guard(registry_mutex);
    auto it = registry().find(key_type);
    if (it == registry().end()) return nullptr;
    type = it->second;
  }
  auto* map = new (std::nothrow) HashMapImpl(type);
  if (map != nullptr && !map->reserve(initial_capacity)) {
    delete map;
    return nullptr;
  }
  return map;
}

void HashMap::destroy(HashMap* map) { delete impl(map); }

void* HashMap::get(const HashMap* map, const void* key) {
  return map == nullptr || key == nullptr ? nullptr : impl(map)->get(key);
}

bool HashMap::put(HashMap* map, const void* key, void* value) {
  return map != nullptr && key != nullptr && impl(map)->put(key, value);
}

void* HashMap::remove(HashMap* map, const void* key) {
  return map == nullptr || key == nullptr ? nullptr : impl(map)->remove(key);
}

size_t HashMap::size(const HashMap* map) { return map == nullptr ? 0 : impl(map)->size(); }

void HashMap::for_each(const HashMap* map, VisitFn visit, void* context) {
  if (map == nullptr || visit == nullptr) return;
  impl(map)->for_each(visit, context);
}

}  // namespace DDS
