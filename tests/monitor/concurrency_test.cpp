// Four threads deliver discovery, descriptions and statistics while a fifth
// walks the registry under the monitor's locks, as the entity tree does.
// The point is a clean run under ThreadSanitizer (build with
// -DZOMLET_SANITIZE=thread) and a consistent registry afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "monitor/intake.h"
#include "support.h"

namespace {

constexpr uint32_t kEntities = 200;
constexpr int kRounds = 20;

// One walk of the registry under both locks, as the entity tree's refresh does.
void walk(Monitor* m) {
  MonitorLockGuard descriptions(&m->description_lock);
  MonitorLockGuard statistics(&m->statistics_lock);
  registry_visit<DataWriterInfo>(m->writers, [](DataWriterInfo* w) {
    if (w->description != nullptr) {
      EXPECT_TRUE(entity_key_equals(&w->description->entity_key, &w->key));
    }
    if (w->statistics != nullptr) {
      EXPECT_TRUE(entity_key_equals(&w->statistics->entity_key, &w->key));
    }
  });
  registry_visit<DataReaderInfo>(m->readers, [](DataReaderInfo* r) {
    if (r->description != nullptr) {
      EXPECT_EQ(strcmp(r->description->topic_name, "Square"), 0);
    }
    if (r->statistics != nullptr) {
      EXPECT_LT(r->statistics->recv_sample_count, uint64_t(kRounds));
    }
  });
}

TEST(RegistryConcurrency, IntakeThreadsAndAWalkerKeepTheRegistryConsistent) {
  RegistryMonitor monitor;
  Monitor* m = monitor.get();
  std::atomic<bool> done{false};

  std::vector<std::thread> intake;
  // Discovery inserts records while the others look them up.
  intake.emplace_back([m] {
    for (uint32_t i = 0; i < kEntities; ++i) {
      const DDS::EntityKey_t participant = test_key(static_cast<uint8_t>(i % 50), 0x00);
      const DDS::EntityKey_t writer = test_key(static_cast<uint8_t>(i % 50), 0x02, i);
      const DDS::EntityKey_t reader = test_key(static_cast<uint8_t>(i % 50), 0x04, i);
      for (const auto& key : {participant, writer, reader}) discovery_apply(m, &key, true);
      if (i % 7 == 0) discovery_apply(m, &participant, false);
    }
  });
  // Writer descriptions, then statistics, then reader descriptions and
  // statistics, and built-in readers described into existence.
  intake.emplace_back([m] {
    for (int round = 0; round < kRounds; ++round)
      for (uint32_t i = 0; i < kEntities; ++i)
        description_store(m, MonitorTopic::writer,
                          writer_description(m, test_key(static_cast<uint8_t>(i % 50), 0x02, i)), nullptr, "");
  });
  intake.emplace_back([m] {
    for (int round = 0; round < kRounds; ++round)
      for (uint32_t i = 0; i < kEntities; ++i)
        statistics_store(m, MonitorTopic::writer,
                         writer_statistics(m, test_key(static_cast<uint8_t>(i % 50), 0x02, i), round), nullptr, "");
  });
  intake.emplace_back([m] {
    for (int round = 0; round < kRounds; ++round)
      for (uint32_t i = 0; i < kEntities; ++i) {
        const DDS::EntityKey_t reader = test_key(static_cast<uint8_t>(i % 50), 0x04, i);
        description_store(m, MonitorTopic::reader, reader_description(m, reader), nullptr, "");
        statistics_store(m, MonitorTopic::reader, reader_statistics(m, reader, round), nullptr, "");
        description_store(m, MonitorTopic::reader, reader_description(m, test_key(0x99, 0xc7, i)), nullptr, "");
      }
  });

  size_t walks = 0;
  std::thread walker([m, &done, &walks] {
    while (!done.load()) {
      walk(m);
      ++walks;
      // Between walks the locks are free for the intake, as between the
      // entity tree's refreshes; a walker that relocks at once can starve
      // the intake threads for minutes under a sanitizer.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (std::thread& t : intake) t.join();
  done.store(true);
  walker.join();
  EXPECT_GT(walks, 0u);

  // Every entity was discovered, so the last round of each stream is stored.
  size_t builtin_readers = 0;
  MonitorLockGuard descriptions(&m->description_lock);
  EXPECT_EQ(DDS::HashMap::size(m->writers), kEntities);
  registry_visit<DataReaderInfo>(m->readers, [&builtin_readers](DataReaderInfo* r) {
    if (r->key.value[12] == 0xc7) {
      ++builtin_readers;
      EXPECT_TRUE(r->alive);
    }
  });
  EXPECT_EQ(builtin_readers, kEntities);
}

}  // namespace
