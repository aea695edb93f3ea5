// The recent rates of writers and readers: a point per statistics period,
// per second, bounded in number and in time.
#include "monitor/rate_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// Puts writer and reader records straight into a registry, gives them statistics at times the test
// picks, and gathers these into a RateHistory. A record comes first, then a report, then a sample;
// a second report before the gather replaces the first, whose figures are then lost. The tests
// read the points back by key and compare them with rates worked out by hand. As the times are
// plain millisecond numbers passed in, minutes of history pass without waiting.
class RateHistoryTest : public ::testing::Test {
 protected:
  DataWriterInfo* writer(uint32_t entity) {
    DDS::EntityKey_t key = test_key(1, 0x02, entity);
    MonitorLockGuard guard(&registry_->description_lock);
    DataWriterInfo* record = registry_add_writer(registry_.get(), &key);
    record->description = writer_description(registry_.get(), key);
    record->alive = true;
    return record;
  }
  DataReaderInfo* reader(uint32_t entity) {
    DDS::EntityKey_t key = test_key(1, 0x07, entity);
    MonitorLockGuard guard(&registry_->description_lock);
    DataReaderInfo* record = registry_add_reader(registry_.get(), &key);
    record->description = reader_description(registry_.get(), key);
    record->alive = true;
    return record;
  }
  // Statistics of one 2-second period arriving at `at` (registry clock).
  void report(DataWriterInfo* record, int64_t at, uint64_t samples, uint64_t bytes, int32_t deadline_missed = 0,
              int32_t incompatible_qos = 0) {
    // Rates come from the change fields over the period: 20 samples in 2 seconds are 10 per
    // second.
    auto* s = writer_statistics(registry_.get(), record->key, 0);
    s->period = {2, 0};
    s->sent_sample_count_change = samples;
    s->sent_sample_bytes_change = bytes;
    s->offered_deadline_missed_status.total_count_change = deadline_missed;
    s->offered_incompatible_qos_status.total_count_change = incompatible_qos;
    MonitorLockGuard guard(&registry_->statistics_lock);
    // The record owns its statistics, so the sample it held is freed before the new one takes its
    // place. Both happen under the statistics lock, so that no holder of the lock meets a freed
    // pointer.
    if (record->statistics != nullptr)
      DDS::TypeSupport::free_sample(registry_->writer_statistics_support, record->statistics);
    record->statistics = s;
    record->statistics_ms = at;
  }
  void report(DataReaderInfo* record, int64_t at, uint64_t samples, uint64_t bytes, int32_t deadline_missed = 0,
              int32_t incompatible_qos = 0) {
    auto* s = reader_statistics(registry_.get(), record->key, 0);
    s->period = {2, 0};
    s->recv_sample_count_change = samples;
    s->recv_sample_bytes_change = bytes;
    s->requested_deadline_missed_status.total_count_change = deadline_missed;
    s->requested_incompatible_qos_status.total_count_change = incompatible_qos;
    MonitorLockGuard guard(&registry_->statistics_lock);
    if (record->statistics != nullptr)
      DDS::TypeSupport::free_sample(registry_->reader_statistics_support, record->statistics);
    record->statistics = s;
    record->statistics_ms = at;
  }
  // Holds both locks for the whole gather, the description lock first. Code that takes both must
  // keep one order, or two threads could each wait for the other.
  void sample(RateHistory& history, int64_t now) {
    MonitorLockGuard description(&registry_->description_lock);
    MonitorLockGuard statistics(&registry_->statistics_lock);
    history.sample(registry_.get(), now);
  }
  RegistryMonitor registry_;
};

TEST_F(RateHistoryTest, APointPerBucketPerSecondForWritersSentAndReadersReceived) {
  RateHistory history;  // five minutes in two-second buckets
  DataWriterInfo* w = writer(1);
  DataReaderInfo* r = reader(2);
  const int64_t t0 = 1000000;  // a bucket's start
  report(w, t0, 20, 400);
  report(r, t0, 8, 100);
  sample(history, t0 + 100);
  // Had this gather counted the first report again, the mean below would be (10 + 10 + 20) / 3 =
  // 13.3 and not 15.
  sample(history, t0 + 900);  // no new statistics: nothing changes
  // The two reports are 20 / 2 = 10 and 40 / 2 = 20 samples per second, mean 15, and 200 and 2200
  // bytes per second, mean 1200.
  report(w, t0 + 1000, 40, 4400);  // the same bucket: the mean of the two
  sample(history, t0 + 1100);
  report(w, t0 + 2000, 0, 0);
  sample(history, t0 + 2100);
  report(w, t0 + 10000, 2, 2);  // after three quiet buckets
  sample(history, t0 + 10100);
  const std::vector<RatePoint> points = history.points(w->key, t0 + 10100);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].ms, t0);
  EXPECT_FLOAT_EQ(points[0].samples, 15.0f) << "20 and 40 samples over 2 s periods";
  EXPECT_FLOAT_EQ(points[0].bytes, 1200.0f);
  EXPECT_EQ(points[1].ms, t0 + 2000);
  EXPECT_FLOAT_EQ(points[1].samples, 0.0f) << "a quiet period is a point at 0";
  EXPECT_EQ(points[2].ms, t0 + 10000) << "buckets without statistics are a gap, not zeros";
  EXPECT_FLOAT_EQ(points[2].samples, 1.0f);
  const std::vector<RatePoint> received = history.points(r->key, t0 + 10100);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_FLOAT_EQ(received[0].samples, 4.0f);
  EXPECT_EQ(history.endpoints(), 2u);
}

TEST_F(RateHistoryTest, FiguresKeepAboutThreeDigitsOverFloatsRange) {
  RateHistory history;
  DataWriterInfo* w = writer(1);
  // The last figure does not fit in 32 bits. Each is reported as twice its value over 2 seconds,
  // so the rate to get back is the figure itself.
  const uint64_t figures[] = {1, 7, 200, 1234, 65535, 123456789, 40000000000ull};
  int64_t t = 2000000;
  for (uint64_t figure : figures) {
    report(w, t, 2 * figure, 2 * figure);
    sample(history, t + 10);
    const float kept = history.points(w->key, t + 10).back().bytes;
    // The margin is 0.4 percent of the figure: 1234 may come back up to about 4.9 off, 65535 up to
    // about 262.
    EXPECT_NEAR(kept, static_cast<float>(figure), static_cast<float>(figure) * 0.004f) << figure;
    t += 2000;
  }
}

TEST_F(RateHistoryTest, AWindowsWorthIsKeptAndLeftOrStaleEndpointsAddNone) {
  RateHistory history(20000, 2000);  // ten buckets
  DataWriterInfo* w = writer(1);
  int64_t t = 5000000;
  for (uint64_t i = 0; i < 14; ++i, t += 2000) {
    report(w, t, 2 * i, 0);
    sample(history, t + 10);
  }
  // The loop leaves t one step past the last report. Reports i = 0 to 13 give rates of 2i / 2 = i
  // per second, and the ten newest are 4 to 13, hence i + 4 below.
  const int64_t last = t - 2000;
  std::vector<RatePoint> points = history.points(w->key, last);
  ASSERT_EQ(points.size(), 10u) << "the newest ten buckets: the window";
  for (size_t i = 0; i < points.size(); ++i) EXPECT_FLOAT_EQ(points[i].samples, static_cast<float>(i + 4)) << i;

  // Gone: its last figures are not current, and nothing is added.
  {
    MonitorLockGuard guard(&registry_->description_lock);
    w->alive = false;
  }
  // 100 samples over 2 seconds would show as 50 per second; the newest point stays at 13 because
  // the writer is no longer alive.
  report(w, last + 2000, 100, 0);
  sample(history, last + 2010);
  EXPECT_FLOAT_EQ(history.points(w->key, last + 2010).back().samples, 13.0f);
  // With a window of 20000 ms, starts from last - 3000 on still count: last - 2000 and last.
  EXPECT_EQ(history.points(w->key, last + 17000).size(), 2u) << "only the buckets still in the window";
  // The newest bucket is now 21000 ms old, past the window, and the endpoint itself goes, not only
  // its points.
  sample(history, last + 21000);
  EXPECT_EQ(history.endpoints(), 0u) << "forgotten once its newest bucket left the window";
  EXPECT_TRUE(history.points(w->key, last + 21000).empty());
}

TEST_F(RateHistoryTest, TheRingGrowsWithTheHistoryAndKeepsEveryBucketInPlace) {
  RateHistory history(100000, 2000);  // fifty buckets; a new ring holds sixteen
  DataWriterInfo* w = writer(1);
  const int64_t start = 9000000;
  std::vector<std::pair<int64_t, float>> reported;  // bucket start, samples/s
  // Seventy buckets, some quiet, events now and then: the ring doubles past
  // 16 and 32 and stops at the window's fifty.
  for (int64_t i = 0; i < 70; ++i) {
    // Leaves out 3, 10, 17 and so on, and 20 to 23; as 24 is left out too, there is one gap of
    // five buckets in a row.
    if (i % 7 == 3 || (i >= 20 && i < 24)) continue;
    const int64_t at = start + i * 2000;
    report(w, at, static_cast<uint64_t>(2 * i), 4, i % 5 == 0 ? 1 : 0);
    sample(history, at + 10);
    reported.emplace_back(at, static_cast<float>(i));
    const std::vector<RatePoint> points = history.points(w->key, at + 10);
    std::vector<std::pair<int64_t, float>> expected;
    // What the history should hold: starts at most 100000 ms before the time asked for. At at +
    // 10, the bucket 49 back is 98010 ms old and stays, the one 50 back is 100010 ms old and goes.
    for (const auto& r : reported)
      if (at + 10 - r.first <= 100000) expected.push_back(r);
    ASSERT_EQ(points.size(), expected.size()) << "after bucket " << i;
    for (size_t k = 0; k < points.size(); ++k) {
      EXPECT_EQ(points[k].ms, expected[k].first) << "after bucket " << i;
      EXPECT_FLOAT_EQ(points[k].samples, expected[k].second) << "after bucket " << i;
      // Turns a start back into its i: start + 50000 is bucket 25, and 25 % 5 is 0, so one missed
      // deadline is expected.
      EXPECT_EQ(points[k].deadline_missed, (expected[k].first - start) / 2000 % 5 == 0 ? 1 : 0) << "after bucket " << i;
    }
  }
  EXPECT_LT(history.bytes_held(), 2 * 50 * sizeof(uint32_t) + 400) << "two rings of the window's fifty slots at most";
}

TEST_F(RateHistoryTest, DeadlinesMissedAndIncompatibleQosAreCountedPerBucketWithinBounds) {
  struct Case {
    const char* what;
    bool reader;
    std::vector<std::pair<int32_t, int32_t>> reports;  // deadline missed, incompatible QoS changes in one bucket
    uint16_t deadline_missed, incompatible_qos;
  };
  // A negative change counts as 0 before it is added: -5 then 1 gives 1, not -4. The last case
  // adds up to INT32_MAX + 1, more than an int32_t holds, and to 80000, more than a uint16_t
  // holds; both must stop at 65535.
  const Case cases[] = {
      {"none reported", false, {{0, 0}, {0, 0}}, 0, 0},
      {"a writer's offered counts, summed in the bucket", false, {{2, 1}, {3, 0}}, 5, 1},
      {"a reader's requested counts", true, {{0, 4}, {1, 0}}, 1, 4},
      {"changes below zero add nothing", false, {{-5, INT32_MIN}, {1, 0}}, 1, 0},
      {"stopped at 65535", true, {{INT32_MAX, 40000}, {1, 40000}}, 65535, 65535},
  };
  RateHistory history;
  int64_t t = 3000000;
  uint32_t entity = 1;
  for (const Case& c : cases) {
    DataWriterInfo* w = c.reader ? nullptr : writer(entity);
    DataReaderInfo* r = c.reader ? reader(entity) : nullptr;
    ++entity;
    const size_t held = history.bytes_held();
    for (size_t i = 0; i < c.reports.size(); ++i) {
      const int64_t at = t + static_cast<int64_t>(i) * 500;  // one bucket
      if (c.reader)
        report(r, at, 2, 2, c.reports[i].first, c.reports[i].second);
      else
        report(w, at, 2, 2, c.reports[i].first, c.reports[i].second);
      sample(history, at + 10);
    }
    const std::vector<RatePoint> points = history.points(c.reader ? r->key : w->key, t + 1500);
    ASSERT_EQ(points.size(), 1u) << c.what;
    EXPECT_EQ(points[0].deadline_missed, c.deadline_missed) << c.what;
    EXPECT_EQ(points[0].incompatible_qos, c.incompatible_qos) << c.what;
    EXPECT_FLOAT_EQ(points[0].samples, 1.0f) << c.what << ": the rates beside them";
    const size_t grown = history.bytes_held() - held;
    const size_t ring = 16 * sizeof(uint32_t);  // a new endpoint's: half a minute of two-second buckets
    // The second ring is made only for an endpoint with events. At 64 bytes a ring, the first case
    // must grow by less than 364 bytes, the others by at least 128.
    if (c.deadline_missed == 0 && c.incompatible_qos == 0) {
      EXPECT_LT(grown, ring + 300) << c.what << ": the rates' ring, none for the counts";
    } else {
      EXPECT_GE(grown, 2 * ring) << c.what << ": a second ring as long as the rates'";
    }
    t += 2000;
  }
}

TEST_F(RateHistoryTest, EventCountsLeaveWithTheirBucket) {
  RateHistory history(20000, 2000);  // ten buckets
  DataWriterInfo* w = writer(1);
  int64_t t = 7000000;
  report(w, t, 2, 2, 3, 1);
  sample(history, t + 10);
  report(w, t + 6000, 2, 2, 0, 2);  // after two quiet buckets
  sample(history, t + 6010);
  std::vector<RatePoint> points = history.points(w->key, t + 6010);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].deadline_missed, 3);
  EXPECT_EQ(points[1].deadline_missed, 0) << "a later bucket starts from none";
  EXPECT_EQ(points[1].incompatible_qos, 2);
  // The ring turns over: the slots once holding events are reused.
  for (int64_t at = t + 8000; at <= t + 26000; at += 2000) {
    report(w, at, 2, 2);
    sample(history, at + 10);
  }
  // The ten buckets from t + 8000 to t + 26000 fill the window; the one at t + 6000, with its two
  // incompatible QoS events, is 20010 ms old and just out.
  points = history.points(w->key, t + 26010);
  ASSERT_EQ(points.size(), 10u);
  for (const RatePoint& point : points) {
    EXPECT_EQ(point.deadline_missed, 0) << point.ms - t;
    EXPECT_EQ(point.incompatible_qos, 0) << point.ms - t;
  }
}

// The gather lists endpoints in the registry's order, which changes with
// the registry: each figure lands in its own endpoint's history whatever
// the order, and an endpoint forgotten in between (its track freed) takes
// no other endpoint's figures with it.
TEST_F(RateHistoryTest, FiguresLandOnTheirOwnEndpointWhateverTheOrderOfTheGather) {
  RateHistory history(20000, 2000);  // ten buckets
  const auto key = [](uint32_t entity) { return test_key(1, 0x02, entity); };
  // Hands the figures over directly, past the registry, so that the test sets the order of the
  // gather. The rate is ten times the entity's number, so a figure filed under a wrong endpoint
  // shows at once.
  const auto add = [&history, &key](std::vector<uint32_t> entities, int64_t at) {
    std::vector<RateSample> samples;
    for (const uint32_t entity : entities) samples.push_back(RateSample{key(entity), at, entity * 10u, 0, 0, 0});
    history.add_gathered(samples, 0, at + 10, std::chrono::steady_clock::time_point::max());
  };
  const int64_t t = 9000000;
  add({1, 2, 3, 4}, t);
  add({4, 2, 5, 1}, t + 2000);  // 3 quiet, 5 new, the others moved
  // Ten gathers without 3, whose only bucket started at t and is past the 20000 ms window from the
  // gather at t + 20010 on.
  for (int64_t at = t + 4000; at <= t + 22000; at += 2000) add({5, 1, 2, 4}, at);
  EXPECT_EQ(history.endpoints(), 4u) << "3 forgotten once its newest bucket left the window";
  EXPECT_TRUE(history.points(key(3), t + 22010).empty());
  add({3, 1, 2}, t + 24000);  // 3 back, 4 and 5 quiet
  add({2, 5, 3, 1, 4}, t + 26000);
  // At t + 26010 the window holds the ten starts from t + 8000 to t + 26000. Endpoints 1 and 2
  // were in each of those gathers, 4 and 5 missed the one at t + 24000, and 3 has just the last
  // two.
  const struct {
    uint32_t entity;
    size_t points;
  } kExpected[] = {{1, 10}, {2, 10}, {3, 2}, {4, 9}, {5, 9}};
  for (const auto& expected : kExpected) {
    const std::vector<RatePoint> points = history.points(key(expected.entity), t + 26010);
    EXPECT_EQ(points.size(), expected.points) << "endpoint " << expected.entity;
    for (const RatePoint& point : points)
      EXPECT_FLOAT_EQ(point.samples, static_cast<float>(expected.entity * 10))
          << "endpoint " << expected.entity << " at " << point.ms - t;
  }
}

}  // namespace
