// The monitoring intake for 10,000 entities, without the network: the same
// per-sample work as the statistics and description callbacks (deep copy
// with the type support, then the store under the monitor's locks) on a
// registry with the real type supports.
//
//   statistics_samples_per_second   copy + store, round robin over 10,000 writers
//   description_lock_held_max       longest description store (lock taken
//                                   uncontended, lookup, swap, release of the
//                                   previous description): an upper bound of
//                                   the lock's hold per sample
//   rss_per_described_writer        resident memory growth per writer record
//                                   with a typical description, and per 10,000
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "middleware/util.h"
#include "monitor/intake.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kEntities = 10000;
constexpr int kStatisticsRounds = 100;  // 1,000,000 samples

DDS::EntityKey_t writer_key(uint32_t i) { return test_key(static_cast<uint8_t>(i % 97), 0x02, i); }

long rss_bytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (statm != nullptr) {
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// A description as a ROS 2-like application announces it.
DDSMonitoring::DataWriterDescription* typical_description(Monitor* m) {
  auto* d = writer_description(m, writer_key(0), "rt/robot/joint_states", "sensor_msgs::msg::dds_::JointState_");
  d->metastring = DDS::string_duplicate(
      "!a{(type=sensor_msgs::msg::dds_::JointState_,member=5)\n{(name=header,type=std_msgs::msg::dds_::Header_)\n"
      "<(name=name,maximum=0)'\n<(name=position,maximum=0)d\n<(name=velocity,maximum=0)d\n"
      "<(name=effort,maximum=0)d\n");
  memset(d->typehash, 0x3c, sizeof d->typehash);
  return d;
}

template <typename Sample>
void* copy_with_key(DDS::TypeSupport* support, const Sample* sample, const DDS::EntityKey_t& key) {
  auto* copy = static_cast<Sample*>(DDS::TypeSupport::clone_sample(support, sample));
  copy->entity_key = key;
  return copy;
}

}  // namespace

int main() {
  const long rss_start = rss_bytes();
  RegistryMonitor monitor;
  Monitor* m = monitor.get();
  auto* description = typical_description(m);
  auto* statistics = writer_statistics(m, writer_key(0), 1);
  const long rss_before = rss_bytes();

  for (uint32_t i = 0; i < kEntities; ++i) {
    const DDS::EntityKey_t key = writer_key(i);
    discovery_apply(m, &key, true);
  }
  for (uint32_t i = 0; i < kEntities; ++i)
    description_store(m, MonitorTopic::writer, copy_with_key(m->writer_description_support, description, writer_key(i)),
                      nullptr, "");
  const long rss_after = rss_bytes();

  // Statistics: the intake's copy and store, as one callback does per sample.
  const auto start = Clock::now();
  for (int round = 0; round < kStatisticsRounds; ++round)
    for (uint32_t i = 0; i < kEntities; ++i)
      statistics_store(m, MonitorTopic::writer, copy_with_key(m->writer_statistics_support, statistics, writer_key(i)),
                       nullptr, "");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double samples = static_cast<double>(kStatisticsRounds) * kEntities;

  // Descriptions replacing descriptions: each store releases the previous one.
  std::vector<double> holds;
  holds.reserve(kEntities * 3);
  for (int round = 0; round < 3; ++round)
    for (uint32_t i = 0; i < kEntities; ++i) {
      void* copy = copy_with_key(m->writer_description_support, description, writer_key(i));
      const auto begin = Clock::now();
      description_store(m, MonitorTopic::writer, copy, nullptr, "");
      holds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
  std::sort(holds.begin(), holds.end());

  printf("entities: %u writers\n", kEntities);
  printf("statistics_samples_per_second: %.0f samples/s\n", samples / seconds);
  printf("statistics_sample_cost: %.0f ns\n", seconds * 1e9 / samples);
  printf("description_lock_held_max: %.2f us\n", holds.back());
  printf("description_lock_held_p99: %.2f us\n", holds[holds.size() * 99 / 100]);
  printf("rss_per_described_writer: %.0f bytes\n", static_cast<double>(rss_after - rss_before) / kEntities);
  printf("rss_growth_per_10000_writers: %.0f KiB\n", static_cast<double>(rss_after - rss_before) / 1024.0);
  printf("rss_registry_baseline: %.0f KiB\n", static_cast<double>(rss_before - rss_start) / 1024.0);

  DDS::TypeSupport::free_sample(m->writer_description_support, description);
  DDS::TypeSupport::free_sample(m->writer_statistics_support, statistics);
  return 0;
}
