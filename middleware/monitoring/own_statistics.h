// Statistics of a participant's own entities, one sample per entity and
// period: the counters our layer keeps, the status totals Cyclone keeps,
// and each value's change since the entity's previous sample (the first
// sample counts from the entity's creation). Not thread-safe: one tracker
// per publishing participant, used by its monitoring thread.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "middleware/monitoring/local_entities.h"
#include "middleware/monitoring/topics.h"
#include "middleware/monitoring/process_stats.h"
#include "types/monitoring_types.h"

namespace DDS {
namespace monitoring {

class StatisticsTracker {
 public:
  explicit StatisticsTracker(uint32_t period_seconds) : period_{static_cast<int32_t>(period_seconds), 0} {}

  void writer(const LocalEndpoint& e, DDSMonitoring::SimpleDataWriterEntityStatistics* out);
  void reader(const LocalEndpoint& e, DDSMonitoring::SimpleDataReaderEntityStatistics* out);
  void topic(const LocalTopic& t, DDSMonitoring::SimpleTopicEntityStatistics* out);
  // The participant's totals over the endpoints of s, and the process.
  void participant(const LocalSnapshot& s, DDSMonitoring::SimpleDomainParticipantEntityStatistics* out);

  // Forgets entities not in s; gives their statistics topics and keys.
  std::vector<std::pair<MonitoringTopic, EntityKey_t>> forget_absent(const LocalSnapshot& s);

 private:
  Duration_t period_;
  ProcessStatisticsSampler process_;
  std::map<std::string, DDSMonitoring::SimpleDataWriterEntityStatistics> writers_;
  std::map<std::string, DDSMonitoring::SimpleDataReaderEntityStatistics> readers_;
  std::map<std::string, DDSMonitoring::SimpleTopicEntityStatistics> topics_;
  DDSMonitoring::SimpleDomainParticipantEntityStatistics participant_{};
};

}  // namespace monitoring
}  // namespace DDS
