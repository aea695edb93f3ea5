// The writers through which one participant publishes its monitoring data:
// one publisher and a writer per monitoring topic, reliable and keep-last,
// so that a slow or absent reader never holds the application back (they
// are only ever written from the monitoring thread). They belong to the
// participant and go with it.
#pragma once
#include <array>

#include "middleware/dcps.h"
#include "middleware/monitoring/topics.h"

namespace DDS {
namespace monitoring {

class MonitoringWriters {
 public:
  // False (and whatever was made is left to the participant) when a type,
  // topic or writer cannot be made.
  bool create(DomainParticipant* participant);
  const Publisher* publisher() const { return publisher_; }
  // Writes wait in the writer until flush (or until a message is full).
  bool write(MonitoringTopic topic, const void* sample);
  // Sends what the writes since the last flush left waiting.
  void flush();
  // Ends an instance of a statistics topic (its key taken from sample).
  void unregister(MonitoringTopic topic, const void* sample);
  // Readers ever matched by the description writers, summed: it grows when
  // a monitor joins.
  int64_t description_matches() const;

 private:
  Publisher* publisher_ = nullptr;
  std::array<DataWriter*, kTopicCount> writers_{};
};

// Registers the monitoring types on participant and gives the topic (made
// on first use, the same topic afterwards); null when that fails.
Topic* monitoring_topic(DomainParticipant* participant, MonitoringTopic topic);

}  // namespace monitoring
}  // namespace DDS
