// Publishing one participant's monitoring data: descriptions of the
// participant and of its publishers, subscribers, topics, writers and
// readers, and their statistics. Runs on the participant's monitoring
// thread only; nothing here is called from the application's threads.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>

#include "middleware/dcps/config.h"
#include "middleware/monitoring/monitoring_writers.h"
#include "middleware/monitoring/own_statistics.h"
#include "middleware/monitoring/type_facts.h"

namespace DDS {
namespace monitoring {

class Publication {
 public:
  Publication(dcps::ParticipantImpl* participant, const dcps::MonitoringConfig& config)
      : participant_(participant), statistics_(config.period) {}
  // Makes the writers; false when they cannot be made.
  bool create();

  // Descriptions of every entity (all), or of the participant, of entities
  // not described before and of those whose keys are in changed.
  void publish_descriptions(bool all, const std::set<std::string>& changed);
  void publish_statistics();
  // See MonitoringWriters::description_matches.
  int64_t description_matches() const { return writers_.description_matches(); }

 private:
  const TypeFacts& facts_of(const std::shared_ptr<dcps::TypeSupportHandle>& type);

  dcps::ParticipantImpl* participant_;
  MonitoringWriters writers_;
  StatisticsTracker statistics_;
  std::set<std::string> described_;  // keys of entities described so far
  // Keyed by the registration; the handle is kept so that its address stays unique.
  std::map<const dcps::TypeSupportHandle*, std::pair<std::shared_ptr<dcps::TypeSupportHandle>, TypeFacts>> facts_;
};

std::string key_text(const EntityKey_t& key);

}  // namespace monitoring
}  // namespace DDS
