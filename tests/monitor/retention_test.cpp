// Records of entities that left: kept for the retention time, at most the
// retention count of them, released oldest departure first, and never a
// record whose entity is back.
#include <gtest/gtest.h>

#include <vector>

#include "monitor/intake.h"
#include "support.h"

namespace {

// Drives the registry with explicit times, so no test has to wait: departures are stamped through
// registry_set_alive and released through release(). The exception is the participant test, where
// discovery_apply is given no time.
class RetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With 60000 ms, a departure at 1000 is due at 61000. The count of 100 is far above what the
    // tests create, so only the test that lowers it meets that limit.
    m()->retention_ms = 60000;
    m()->retention_max_count = 100;
  }
  Monitor* m() { return monitor_.get(); }
  // Returns the registry's own record. Tests hold several of these pointers while adding more
  // writers, so a record must not move when another is inserted.
  DataWriterInfo* writer(uint32_t entity, bool alive = true) {
    const DDS::EntityKey_t key = test_key(0x31, 0x02, entity);
    discovery_apply(m(), &key, alive);
    return registry_find_writer(m(), &key);
  }
  bool kept(uint32_t entity) {
    const DDS::EntityKey_t key = test_key(0x31, 0x02, entity);
    return registry_find_writer(m(), &key) != nullptr;
  }
  // Releases at now_ms; the entities released, in order.
  std::vector<uint32_t> release(int64_t now_ms) {
    std::vector<RegistryReleased> released;
    registry_release_departed(m(), now_ms, &released);
    std::vector<uint32_t> entities;
    // Only the lowest octet of the entity number is read back, so entity numbers here must stay
    // below 256.
    for (const RegistryReleased& r : released) entities.push_back(r.key.value[15]);
    return entities;
  }

  RegistryMonitor monitor_;
};

TEST_F(RetentionTest, DepartedRecordsGoAfterTheRetentionAndLiveOnesStay) {
  DataWriterInfo* gone = writer(1);
  DataWriterInfo* back = writer(2);
  writer(3);
  registry_set_alive(m(), gone, false, 1000);
  registry_set_alive(m(), back, false, 1000);
  registry_set_alive(m(), back, true, 30000);
  // 60999 - 1000 is 59999, just under the retention; at 61000 the age is exactly 60000, so the
  // limit itself already releases. After that `gone` must not be used, which is why kept() looks
  // up by key.
  EXPECT_EQ(release(60999), std::vector<uint32_t>{}) << "one millisecond short";
  EXPECT_EQ(release(61000), std::vector<uint32_t>{1});
  EXPECT_FALSE(kept(1));
  EXPECT_TRUE(kept(2)) << "came back before its time";
  EXPECT_TRUE(kept(3)) << "never left";
  // A time far past every deadline shows that being alive, not being young, is what protects
  // entities 2 and 3.
  EXPECT_EQ(release(1000000000), std::vector<uint32_t>{});
  EXPECT_EQ(registry_departed_count(m()), 0u);
}

TEST_F(RetentionTest, TheTimeCountsFromTheLatestDeparture) {
  DataWriterInfo* record = writer(1);
  registry_set_alive(m(), record, false, 1000);
  registry_set_alive(m(), record, false, 20000);  // a second dispose: still gone since 1000
  registry_set_alive(m(), record, true, 30000);
  registry_set_alive(m(), record, false, 50000);
  EXPECT_EQ(release(61000), std::vector<uint32_t>{}) << "the first departure no longer counts";
  // The last departure at 50000 plus 60000 gives 110000. At 61000 that departure is only 11000 ms
  // old, although the one at 1000 would have been due.
  EXPECT_EQ(release(110000), std::vector<uint32_t>{1}) << "released once";
  EXPECT_EQ(release(200000), std::vector<uint32_t>{});
}

TEST_F(RetentionTest, BeyondTheCountTheOldestDeparturesGoFirst) {
  m()->retention_max_count = 2;
  std::vector<DataWriterInfo*> records;
  // Entity n sits at index n - 1, so records[2] below is entity 3.
  for (uint32_t entity = 1; entity <= 5; ++entity) records.push_back(writer(entity));
  registry_set_alive(m(), records[2], false, 1000);
  registry_set_alive(m(), records[0], false, 2000);
  registry_set_alive(m(), records[4], false, 3000);
  registry_set_alive(m(), records[1], false, 4000);
  registry_set_alive(m(), records[1], true, 5000);  // back: no longer counted
  // Entities 3, 1 and 5 are gone, one more than the limit of 2. Entity 3 left first and goes after
  // only 4000 ms, so the count acts independently of the time.
  EXPECT_EQ(release(5000), std::vector<uint32_t>{3});
  EXPECT_EQ(registry_departed_count(m()), 2u);
  registry_set_alive(m(), records[3], false, 6000);
  // Entity 4 makes it three again (1, 5, 4), and 1 is now the oldest.
  EXPECT_EQ(release(6000), std::vector<uint32_t>{1});
  EXPECT_TRUE(kept(5) && kept(4) && kept(2));
}

TEST_F(RetentionTest, ALeavingParticipantTakesItsEntitiesAndTheirSamplesWithIt) {
  const DDS::EntityKey_t participant = test_key(0x31, 0x00);
  const DDS::EntityKey_t writer_key = test_key(0x31, 0x02, 1);
  const DDS::EntityKey_t reader_key = test_key(0x31, 0x07, 2);
  // The three keys share their first twelve octets, which is what ties the writer and the reader
  // to the participant.
  for (const auto& key : {participant, writer_key, reader_key}) discovery_apply(m(), &key, true);
  // The intake takes over each sample here, so the test frees none of them.
  description_store(m(), MonitorTopic::participant, participant_description(m(), participant), nullptr, "unused");
  description_store(m(), MonitorTopic::writer, writer_description(m(), writer_key), nullptr, "unused");
  description_store(m(), MonitorTopic::reader, reader_description(m(), reader_key), nullptr, "unused");
  statistics_store(m(), MonitorTopic::writer, writer_statistics(m(), writer_key, 5), nullptr, "unused");
  // Read before the departure, so the registry's own stamp can't be earlier. The extra 1000 ms in
  // the release below allows for the clock moving on between the two calls.
  const int64_t left = registry_now_ms();
  discovery_apply(m(), &participant, false);
  EXPECT_EQ(registry_departed_count(m()), 3u);

  std::vector<RegistryReleased> released;
  registry_release_departed(m(), left + 60000 + 1000, &released);
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0].kind, EntityKind::participant);
  EXPECT_EQ(DDS::HashMap::size(m()->participants) + DDS::HashMap::size(m()->writers) +
                DDS::HashMap::size(m()->readers),
            0u);

  discovery_apply(m(), &writer_key, true);
  DataWriterInfo* again = registry_find_writer(m(), &writer_key);
  ASSERT_NE(again, nullptr) << "a key seen again gets a new record";
  EXPECT_TRUE(again->alive);
  // The old description went with the old record; a returning writer must not show stale data.
  EXPECT_EQ(again->description, nullptr);
}

}  // namespace
