// The analysis of endpoint problems as each refresh runs it, at 10,000
// endpoints (100 participants of 50 writers and 50 readers), without the
// network: records filled through the intake on a registry with the real
// type supports.
//
//   problems_<layout>_ms      median and longest time of one analysis
//                             (20 runs), description_lock held throughout
//   problems_<layout>_found   problems found, and those listed (the
//                             window lists the first 1,000)
//
// Layouts: "topics_100", each topic shared by one writer and one reader of
// every participant; "topic_1", every endpoint on one topic; each with a
// tenth of the readers asking for more reliability than the writers offer,
// the worst case for the number of problems, and "_clean" with none (the
// common case: every reader satisfied).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "middleware/util.h"
#include "monitor/intake.h"
#include "monitor/problems.h"
#include "support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kParticipants = 100;
constexpr uint32_t kPerKind = 50;  // writers, and readers, of each participant
constexpr int kRuns = 20;
constexpr size_t kListed = 1000;

void fill(Monitor* m, bool one_topic, bool clean) {
  for (uint32_t p = 0; p < kParticipants; ++p) {
    const uint8_t prefix = static_cast<uint8_t>(p + 1);
    const DDS::EntityKey_t participant = test_key(prefix, 0x00);
    discovery_apply(m, &participant, true);
    description_store(m, MonitorTopic::participant, participant_description(m, participant, "name=node;namespace=/;"),
                      nullptr, "");
    for (uint32_t e = 0; e < kPerKind; ++e) {
      const std::string topic = one_topic ? std::string("rt/all") : "rt/topic_" + std::to_string(e);
      const DDS::EntityKey_t writer = test_key(prefix, 0x02, e + 1);
      const DDS::EntityKey_t reader = test_key(prefix, 0x07, e + 1);
      discovery_apply(m, &writer, true);
      discovery_apply(m, &reader, true);
      auto* w = writer_description(m, writer, topic.c_str(), "std_msgs::msg::dds_::String_");
      w->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
      auto* r = reader_description(m, reader, topic.c_str(), "std_msgs::msg::dds_::String_");
      r->qos.reliability.kind =
          !clean && e % 10 == 0 ? DDS::RELIABLE_RELIABILITY_QOS : DDS::BEST_EFFORT_RELIABILITY_QOS;
      description_store(m, MonitorTopic::writer, w, nullptr, "");
      description_store(m, MonitorTopic::reader, r, nullptr, "");
    }
  }
}

void measure(const char* layout, bool one_topic, bool clean) {
  RegistryMonitor monitor;
  Monitor* m = monitor.get();
  fill(m, one_topic, clean);
  std::vector<double> times;
  size_t found = 0;
  size_t listed = 0;
  ProblemOptions options;
  options.max_problems = kListed;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    {
      MonitorLockGuard guard(&m->description_lock);
      listed = problems_analyse(m, options, &found).size();
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  printf("problems_%s_ms: %.2f ms (longest %.2f ms)\n", layout, times[times.size() / 2], times.back());
  printf("problems_%s_found: %zu problems (%zu listed)\n", layout, found, listed);
}

}  // namespace

int main() {
  printf("endpoints: %u (%u participants)\n", kParticipants * kPerKind * 2, kParticipants);
  measure("topics_100", false, false);
  measure("topic_1", true, false);
  measure("topics_100_clean", false, true);
  measure("topic_1_clean", true, true);
  printf("problems_ms_target: 16 ms (the refresh tick's median, analysis included)\n");
  return 0;
}
