// The rate history of every endpoint (monitor/rate_history.h) at 10,000
// writers and readers, each reporting statistics every second for the
// whole five-minute window (the most points a track holds), and every five
// seconds (the demo's period), and every second with every endpoint
// reporting a missed deadline and an incompatible QoS each time (the most
// the event counts can hold):
//
//   rate_history_sample_10000       one refresh's sampling of every endpoint
//                                   (median over the run, locks held)
//   rate_history_bytes_per_1000_*   the history's memory per 1,000
//                                   endpoints with a full window, as it
//                                   counts it and as the heap grew
//   rate_history_points_10000       the points of one endpoint, as the plot
//                                   takes them once a second
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "monitor/rate_history.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kEndpoints = 10000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

size_t heap_bytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks;
}

struct Registry {
  RegistryMonitor monitor;
  std::vector<DataWriterInfo*> writers;
  std::vector<DataReaderInfo*> readers;
};

void fill(Registry& registry, int32_t period) {
  Monitor* m = registry.monitor.get();
  MonitorLockGuard description(&m->description_lock);
  MonitorLockGuard statistics(&m->statistics_lock);
  for (uint32_t i = 0; i < kEndpoints; ++i) {
    const bool writer = i % 2 == 0;
    DDS::EntityKey_t key = test_key(static_cast<uint8_t>(i % 100 + 1), writer ? 0x02 : 0x07, i + 1);
    if (writer) {
      DataWriterInfo* w = registry_add_writer(m, &key);
      w->description = writer_description(m, key);
      w->statistics = writer_statistics(m, key, 0);
      w->statistics->period = {period, 0};
      w->alive = true;
      registry.writers.push_back(w);
    } else {
      DataReaderInfo* r = registry_add_reader(m, &key);
      r->description = reader_description(m, key);
      r->statistics = reader_statistics(m, key, 0);
      r->statistics->period = {period, 0};
      r->alive = true;
      registry.readers.push_back(r);
    }
  }
}

void arrive(Registry& registry, int64_t now, uint64_t tick, bool events) {
  const int32_t event = events ? 1 : 0;
  for (DataWriterInfo* w : registry.writers) {
    w->statistics_ms = now;
    w->statistics->sent_sample_count_change = tick % 20;
    w->statistics->sent_sample_bytes_change = 28 * (tick % 20);
    w->statistics->offered_deadline_missed_status.total_count_change = event;
    w->statistics->offered_incompatible_qos_status.total_count_change = event;
  }
  for (DataReaderInfo* r : registry.readers) {
    r->statistics_ms = now;
    r->statistics->recv_sample_count_change = tick % 20;
    r->statistics->requested_deadline_missed_status.total_count_change = event;
    r->statistics->requested_incompatible_qos_status.total_count_change = event;
  }
}

void run(int32_t period, bool events, const char* name) {
  Registry registry;
  fill(registry, period);
  Monitor* m = registry.monitor.get();
  const size_t heap_before = heap_bytes();
  RateHistory history;
  std::vector<double> ticks;
  int64_t now = registry_now_ms();
  // One refresh a second for six minutes: the window fills, then rolls.
  for (uint64_t second = 0; second < 360; ++second, now += 1000) {
    MonitorLockGuard description(&m->description_lock);
    MonitorLockGuard statistics(&m->statistics_lock);
    if (second % static_cast<uint64_t>(period) == 0) arrive(registry, now, second, events);
    const auto start = Clock::now();
    history.sample(m, now);
    ticks.push_back(ms_since(start));
  }
  const size_t heap_grown = heap_bytes() - heap_before;
  std::sort(ticks.begin(), ticks.end());
  const auto start = Clock::now();
  size_t points = 0;
  for (int i = 0; i < 100; ++i) points += history.points(registry.writers[static_cast<size_t>(i)]->key, now).size();
  const double points_ms = ms_since(start) / 100;
  printf("rate_history_sample_%u_%s: %.3f ms\n", kEndpoints, name, ticks[ticks.size() / 2]);
  printf("rate_history_points_per_endpoint_%s: %zu\n", name, points / 100);
  printf("rate_history_bytes_per_1000_%s: %.0f KB (counted), %.0f KB (heap)\n", name,
         static_cast<double>(history.bytes_held()) / (kEndpoints / 1000) / 1024.0,
         static_cast<double>(heap_grown) / (kEndpoints / 1000) / 1024.0);
  printf("rate_history_points_%u_%s: %.3f ms\n", kEndpoints, name, points_ms);
  fflush(stdout);
}

}  // namespace

int main() {
  run(1, false, "period_1s");
  run(5, false, "period_5s");
  run(1, true, "period_1s_all_events");
  return 0;
}
