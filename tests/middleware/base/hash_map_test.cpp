// The generic hash map with registered key types.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "middleware/hash_map.h"
#include "middleware/util.h"

namespace {

struct Record {
  unsigned char key[16];
  int value;
};

// The sum ignores byte order, so keys made of the same byte values in other places hash alike. It
// reads 16 bytes whatever key size was registered, so a key passed here must be at least that
// long.
uint64_t byte_sum(const void* key) {
  uint64_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += static_cast<const unsigned char*>(key)[i];
  return sum;
}
bool equal16(const void* a, const void* b) { return memcmp(a, b, 16) == 0; }
int compare16(const void* a, const void* b) { return memcmp(a, b, 16); }

TEST(HashMap, InsertLookupVisitWithCollidingHashes) {
  // Both rounds register key type 77 again with another key size, and the second registration must
  // succeed as well as the first.
  for (size_t key_size : {size_t{0}, size_t{16}}) {
    ASSERT_TRUE(DDS::HashMap::register_key_type(77, byte_sum, equal16, compare16, key_size));
    DDS::HashMap* map = DDS::HashMap::create(77, 0, 8);
    ASSERT_NE(map, nullptr);
    // Keys with one byte sum: every entry collides under the key type's hash.
    std::vector<Record> records(2000);
    for (size_t i = 0; i < records.size(); ++i) {
      memset(records[i].key, 0, 16);
      // Bytes 12 and 13 always add up to 255, and so do 14 and 15, so every key sums to 510, while
      // i % 256 and i / 256 keep the keys distinct. For i = 300 the bytes are 44, 211, 1 and 254.
      records[i].key[12] = static_cast<unsigned char>(i % 256);
      records[i].key[13] = static_cast<unsigned char>(255 - i % 256);
      records[i].key[14] = static_cast<unsigned char>(i / 256);
      records[i].key[15] = static_cast<unsigned char>(255 - i / 256);
      records[i].value = static_cast<int>(i);
      ASSERT_TRUE(DDS::HashMap::put(map, records[i].key, &records[i]));
    }
    EXPECT_EQ(DDS::HashMap::size(map), records.size());
    for (const Record& r : records) {
      // The probe holds the same bytes at another address, so the lookup must compare key contents
      // and not pointers.
      Record probe{};
      memcpy(probe.key, r.key, 16);
      auto* found = static_cast<Record*>(DDS::HashMap::get(map, probe.key));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->value, r.value);
    }
    // The first byte is 1 and the rest are 0, which gives the sum 1 and matches no stored key.
    unsigned char absent[16] = {1};
    EXPECT_EQ(DDS::HashMap::get(map, absent), nullptr);
    int visited = 0;
    DDS::HashMap::for_each(
        map,
        [](const void*, void*, void* ctx) {
          ++*static_cast<int*>(ctx);
          return true;
        },
        &visited);
    EXPECT_EQ(visited, 2000);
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
  free(copy);
  EXPECT_EQ(DDS::string_duplicate(nullptr), nullptr);
}

}  // namespace
