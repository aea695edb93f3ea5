// The generic hash map with registered key types.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "middleware/hash_map.h"
#include "middleware/util.h"

namespace {

// Drives DDS::HashMap with a deliberately poor hash, so that many keys collide and lookups depend
// on the equality and compare callbacks. Each map test registers a key type under a number,
// creates a map for that number, and puts pointers to Record keys and Records into it. The map
// keeps those pointers, so the records vector gets its full size up front and outlives the map.
// Both map tests run once with key size 0 and once with 16, and the results must be the same. Two
// short tests cover an unregistered key type and the file and string helpers.
struct Record {
  unsigned char key[16];
  int value;
};

// Order of the bytes does not matter to this hash, so different keys with the same sum share one
// hash value.
uint64_t byte_sum(const void* key) {
  uint64_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += static_cast<const unsigned char*>(key)[i];
  return sum;
}
bool equal16(const void* a, const void* b) { return memcmp(a, b, 16) == 0; }
int compare16(const void* a, const void* b) { return memcmp(a, b, 16); }

TEST(HashMap, InsertLookupVisitWithCollidingHashes) {
  for (size_t key_size : {size_t{0}, size_t{16}}) {
    ASSERT_TRUE(DDS::HashMap::register_key_type(77, byte_sum, equal16, compare16, key_size));
    DDS::HashMap* map = DDS::HashMap::create(77, 0, 8);
    ASSERT_NE(map, nullptr);
    // Keys with one byte sum: every entry collides under the key type's hash.
    std::vector<Record> records(2000);
    for (size_t i = 0; i < records.size(); ++i) {
      memset(records[i].key, 0, 16);
      // Bytes 12 and 13 add up to 255, and so do 14 and 15, which makes every sum 510. For i = 300
      // the bytes are 44, 211, 1 and 254.
      records[i].key[12] = static_cast<unsigned char>(i % 256);
      records[i].key[13] = static_cast<unsigned char>(255 - i % 256);
      records[i].key[14] = static_cast<unsigned char>(i / 256);
      records[i].key[15] = static_cast<unsigned char>(255 - i / 256);
      records[i].value = static_cast<int>(i);
      ASSERT_TRUE(DDS::HashMap::put(map, records[i].key, &records[i]));
    }
    EXPECT_EQ(DDS::HashMap::size(map), records.size());
    for (const Record& r : records) {
      // The lookup uses a copy at another address, so it succeeds only when key contents are
      // compared, not pointers.
      Record probe{};
      memcpy(probe.key, r.key, 16);
      auto* found = static_cast<Record*>(DDS::HashMap::get(map, probe.key));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->value, r.value);
    }
    unsigned char absent[16] = {1};
    EXPECT_EQ(DDS::HashMap::get(map, absent), nullptr);
    int visited = 0;
    DDS::HashMap::for_each(
        map,
        [](const void*, void*, void* ctx) {
          // The count travels through ctx because the lambda captures nothing.
          ++*static_cast<int*>(ctx);
          return true;
        },
        &visited);
    EXPECT_EQ(visited, 2000);
    DDS::HashMap::destroy(map);
  }
}

// Removals in the middle of runs of colliding entries, replacements and
// re-insertions, checked against a plain model after every step: an entry
// lost or kept by a removal shows as a wrong lookup or a wrong count.
TEST(HashMap, RemoveAndReplaceKeepEveryOtherEntry) {
  for (size_t key_size : {size_t{0}, size_t{16}}) {
    ASSERT_TRUE(DDS::HashMap::register_key_type(78, byte_sum, equal16, compare16, key_size));
    DDS::HashMap* map = DDS::HashMap::create(78, 0, 0);
    ASSERT_NE(map, nullptr);
    std::vector<Record> records(600);
    std::vector<bool> present(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
      memset(records[i].key, 0, 16);
      // The sum is i % 7 + 2 * (i / 7), so entries 2 (2 + 0) and 7 (0 + 2) both hash to 2 while
      // neighbouring sums are taken as well. Bytes 0 and 15 together still keep all 600 keys
      // distinct.
      records[i].key[0] = static_cast<unsigned char>(i % 7);  // runs of equal byte sums
      records[i].key[15] = static_cast<unsigned char>(i / 7);
      records[i].key[8] = static_cast<unsigned char>(i / 7);
      records[i].value = static_cast<int>(i);
    }
    // A failed ASSERT leaves only this lambda, not the test around it.
    auto check = [&] {
      size_t expected = 0;
      for (size_t i = 0; i < records.size(); ++i) {
        unsigned char probe[16];
        memcpy(probe, records[i].key, 16);
        auto* found = static_cast<Record*>(DDS::HashMap::get(map, probe));
        if (present[i]) {
          ++expected;
          ASSERT_EQ(found, &records[i]) << "entry " << i;
        } else {
          ASSERT_EQ(found, nullptr) << "entry " << i;
        }
      }
      ASSERT_EQ(DDS::HashMap::size(map), expected);
    };
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_TRUE(DDS::HashMap::put(map, records[i].key, &records[i]));
      present[i] = true;
    }
    check();
    // Every third entry out, then a removal of an absent key changes nothing.
    for (size_t i = 0; i < records.size(); i += 3) {
      unsigned char probe[16];
      memcpy(probe, records[i].key, 16);
      EXPECT_EQ(DDS::HashMap::remove(map, probe), &records[i]);
      present[i] = false;
    }
    check();
    EXPECT_EQ(DDS::HashMap::remove(map, records[0].key), nullptr);
    check();
    // A replacement holds the new value under the new key pointer.
    Record replacement{};
    memcpy(replacement.key, records[1].key, 16);
    ASSERT_TRUE(DDS::HashMap::put(map, replacement.key, &replacement));
    EXPECT_EQ(DDS::HashMap::get(map, records[1].key), &replacement);
    const void* stored_key = nullptr;
    DDS::HashMap::for_each(
        map,
        [](const void* key, void* value, void* ctx) {
          // Value 0 singles out the replacement: the only other record with value 0 is entry 0,
          // which was removed above.
          if (static_cast<Record*>(value)->value != 0) return true;
          *static_cast<const void**>(ctx) = key;
          return false;
        },
        &stored_key);
    EXPECT_EQ(stored_key, replacement.key);
    // The original pointer goes back in because the next loop expects remove to return
    // &records[1].
    ASSERT_TRUE(DDS::HashMap::put(map, records[1].key, &records[1]));
    // The removed ones back in, the rest out.
    for (size_t i = 0; i < records.size(); ++i) {
      if (present[i]) {
        EXPECT_EQ(DDS::HashMap::remove(map, records[i].key), &records[i]);
      } else {
        ASSERT_TRUE(DDS::HashMap::put(map, records[i].key, &records[i]));
      }
      // Afterwards the 200 multiples of three are in and the other 400 are out.
      present[i] = !present[i];
    }
    check();
    DDS::HashMap::destroy(map);
  }
}

TEST(HashMap, UnregisteredKeyTypeGivesNoMap) { EXPECT_EQ(DDS::HashMap::create(12345, 0, 8), nullptr); }

TEST(Util, FileExistsAndStringDuplicate) {
  EXPECT_TRUE(DDS::file_exists("/"));
  EXPECT_FALSE(DDS::file_exists("/no/such/file"));
  EXPECT_FALSE(DDS::file_exists(nullptr));
  char* copy = DDS::string_duplicate("text");
  EXPECT_STREQ(copy, "text");
  // The copy belongs to the caller and is released with free.
  free(copy);
  EXPECT_EQ(DDS::string_duplicate(nullptr), nullptr);
}

}  // namespace
