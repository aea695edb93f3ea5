// A hostile peer (plain Cyclone, raw payloads) against the monitor core in
// this process and against zomlet-ls: broken samples on every monitoring
// topic and on a captured topic, bogus keys, invalid UTF-8, a 1 MB and a
// 10,000-deep metastring, statistics periods of 0 and -5 s, and descriptions
// of 100,000 made-up entities. Nothing may crash, nothing corrupt may be
// kept, drops are logged without flooding the log, and memory stays within
// twice what the kept records account for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hostile/payloads.h"
#include "hostile/support.h"
#include "monitor/entity_view.h"
#include "monitor/monitor.h"
#include "support/dds_env.h"

namespace {


constexpr uint32_t kFlood = 100000;  // made-up entities, half of them kept
constexpr int kLsWaitSeconds = 20;   // zomlet-ls's wait: the flood takes a few seconds

class HostilePeerTest : public HostileFixture {};

TEST_F(HostilePeerTest, BrokenSamplesAreDroppedAndWhatIsKeptIsWhatWasSent) {
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  CaptureReader capture;
  ASSERT_TRUE(capture.ok());
  ASSERT_TRUE(start_peer(true));
  ASSERT_TRUE(command("malformed"));

  // The valid samples with hostile contents arrive.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    return described(monitor, peer_key(3, 0xc2)) && described(monitor, peer_key(4, 0xc2)) &&
           described(monitor, peer_key(5, 0xc2)) && described(monitor, peer_key(7, 0xc2));
  }));
  ASSERT_TRUE(command("statistics"));
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    return has_statistics(monitor, peer_key(6, 0xc2)) && has_statistics(monitor, peer_key(7, 0xc2));
  }));
  {
    MonitorLockGuard descriptions(&monitor->description_lock);
    MonitorLockGuard statistics(&monitor->statistics_lock);
    registry_visit<DataWriterInfo>(monitor->writers, [&](DataWriterInfo* w) {
      EXPECT_EQ(entity_key_kind(&w->key), EntityKind::writer) << "a key of another kind in the writers' map";
      if (w->description != nullptr) {
        EXPECT_TRUE(entity_key_equals(&w->description->entity_key, &w->key));
      }
    });
    registry_visit<DataReaderInfo>(monitor->readers, [](DataReaderInfo* r) {
      EXPECT_EQ(entity_key_kind(&r->key), EntityKind::reader) << "a key of another kind in the readers' map";
    });
    const DDS::EntityKey_t utf8 = peer_key(3, 0xc2);
    const DataWriterInfo* w = registry_find_writer(monitor, &utf8);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->description->topic_name, "bad\xff\xfe utf8 \xc3") << "kept as sent; views escape it";
    const DDS::EntityKey_t huge = peer_key(4, 0xc2);
    EXPECT_EQ(strlen(registry_find_writer(monitor, &huge)->description->metastring), size_t{1} << 20);
    // A broken description of entity 1 is never kept half-decoded; only the
    // one followed by junk may decode, and then to exactly what was sent.
    const DDS::EntityKey_t one = peer_key(1, 0xc2);
    if (const DataWriterInfo* first = registry_find_writer(monitor, &one); first != nullptr) {
      EXPECT_STREQ(first->description->topic_name, "hostile/topic");
    }
    for (uint32_t index : {6u, 7u}) {
      const DDS::EntityKey_t key = peer_key(index, 0xc2);
      EntityRates rates{};
      EXPECT_EQ(writer_rates(registry_find_writer(monitor, &key)->statistics, false, &rates),
                RateStatus::invalid_period);
    }
  }

  // The captured topic delivers the three valid samples and nothing else.
  std::set<int32_t> ids;
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    capture.take([&](int32_t id, const char* text) {
      EXPECT_STREQ(text, "ok");
      ids.insert(id);
    });
    return ids.size() >= 3;
  }));
  EXPECT_EQ(ids, (std::set<int32_t>{1, 2, 3}));

  EXPECT_LE(log_warnings(), 200u) << "drops are logged, but never one line each";
  stop_peer();
}

TEST_F(HostilePeerTest, MadeUpEntitiesCostOnlyTheirRecords) {
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(start_peer());
  const size_t heap_before = heap_in_use();
  const size_t records_before = writer_count(monitor);
  ASSERT_TRUE(command("flood " + std::to_string(kFlood)));
  // The total first (cheap to poll); then the flood's own, so that the peer's
  // captured writer, discovered at any moment, is not counted among them.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return writer_count(monitor) >= records_before + kFlood / 2; },
                                      std::chrono::milliseconds(120000)))
      << writer_count(monitor) - records_before << " records";
  ASSERT_TRUE(zomlet_test::wait_until([&] { return writers_on_topic(monitor, "flood") >= kFlood / 2; }));
  const size_t records = writers_on_topic(monitor, "flood");
  EXPECT_EQ(records, kFlood / 2) << "made-up user entities are dropped, made-up built-in ones kept";
  const size_t accounted = records * record_bytes();
  const size_t growth = heap_in_use() - heap_before;
  printf("hostile_record_cost: %zu bytes (accounted %zu bytes), %zu log lines\n", growth / records,
         accounted / records, log_warnings());
  if (heap_before > 0) {  // mallinfo2 is meaningful without ASan only
    EXPECT_LE(growth, 2 * accounted);
  }
  EXPECT_LE(log_warnings(), 200u) << kFlood / 2 << " drops, logged at a bounded rate";
  stop_peer();
}

TEST_F(HostilePeerTest, ZomletLsKeepsRunningAndPrintsOnlyValidText) {
  LsProcess ls(domain_, config_path_, kLsWaitSeconds);
  ASSERT_TRUE(ls.start());
  ASSERT_TRUE(start_peer());  // matched by zomlet-ls's monitoring readers
  ASSERT_TRUE(command("malformed"));
  ASSERT_TRUE(command("statistics"));  // sent again every second: those that overtake 6 and 7's descriptions are made good
  const size_t rss_before = ls.rss_bytes();
  ASSERT_TRUE(command("flood " + std::to_string(kFlood)));
  ASSERT_TRUE(ls.running()) << "the flood must end within zomlet-ls's wait for the figures to mean anything";
  LsOutput out;
  ASSERT_TRUE(ls.finish(&out));
  EXPECT_EQ(out.status, 0) << "exit status";
  EXPECT_TRUE(valid_utf8(out.listing)) << "the listing escapes what the peer sent";
  EXPECT_NE(out.listing.find("bad\\xff\\xfe utf8 \\xc3"), std::string::npos) << "escaped, reversibly";
  EXPECT_NE(out.listing.find("rate: invalid period"), std::string::npos);
  EXPECT_LE(out.log_lines, 200u) << "drops are logged, but never one line each";
  const size_t records = kFlood / 2;
  const size_t growth = out.peak_rss_bytes > rss_before ? out.peak_rss_bytes - rss_before : 0;
  printf("hostile_ls_record_cost: %zu bytes (accounted %zu bytes), %zu log lines\n", growth / records, record_bytes(),
         out.log_lines);
  if (heap_in_use() > 0) {  // an ASan build's quarantine holds freed memory: RSS says nothing there
    EXPECT_LE(growth, 2 * records * record_bytes());
  }
  stop_peer();
}

}  // namespace
