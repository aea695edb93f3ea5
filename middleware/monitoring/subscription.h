// The monitoring subscription of one participant: the six readers of the
// built-in subscriber ("dds_DomainParticipantDescription" ...
// "dds_DataReaderEntityStatistics"), reliable and keep-last (descriptions
// share one instance per writer, hence the depth of 10,000). With
// descriptions of other implementations enabled, the three description
// readers take their samples through an InjectedSource, into which the
// monitoring thread delivers derived descriptions.
#pragma once
#include <array>
#include <memory>

#include "middleware/dcps/entities.h"
#include "middleware/monitoring/injected_source.h"
#include "middleware/monitoring/topics.h"

namespace DDS {
namespace monitoring {

class Subscription {
 public:
  // Creates the readers (derived: with injected sources); false when one
  // cannot be made (those made are removed again).
  bool create(dcps::ParticipantImpl* participant, bool derived);
  // Deletes the readers, then their sources. Before the participant's own
  // teardown, which would otherwise delete the readers after their sources.
  void destroy();

  // Hands a derived description to its reader (ParticipantDescription,
  // WriterDescription or ReaderDescription) and wakes the reader's
  // listener; the sample is taken over in every case.
  void deliver(MonitoringTopic topic, void* sample);
  // Whether a real description came from the participant with this prefix.
  bool real_seen(const uint8_t prefix[12]) const;
  // The participant with this prefix left: its sources forget it.
  void forget_participant(const uint8_t prefix[12]);

 private:
  dcps::ParticipantImpl* participant_ = nullptr;
  std::array<dcps::ReaderImpl*, kReadTopicCount> readers_{};
  std::array<std::unique_ptr<InjectedSource>, 3> sources_;
};

}  // namespace monitoring
}  // namespace DDS
