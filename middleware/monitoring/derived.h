// Descriptions derived from discovery, for entities of other DDS
// implementations (which publish no monitoring data), delivered into the
// monitoring subscription's description readers.
//
// The monitoring thread takes what Cyclone's discovery readers of its own
// report (woken by their data, and by the next description due; at least
// once a second) and derives, for each remote participant, writer and
// reader: key, domain,
// process id (the participant's __Pid property), topic and type names, QoS
// in OMG values (infinite durations in one spelling), the type hash of the
// endpoint's XTypes complete type identifier (zeros without one) and a
// metastring converted from its TypeObject when that can be resolved.
//
// Order and exclusions: a participant's descriptions are held for one
// monitoring period after its discovery, so that its writers on the
// monitoring topics (same GUID prefix) can show that it publishes its own
// monitoring data; such participants, and those whose real descriptions
// arrived, get none at all. An endpoint's description follows its
// discovery sample after at least one poll, and is delivered again every
// description period. Of the endpoints of a participant whose real
// descriptions arrived, only its writers on the monitoring topics are kept
// (they count as its monitoring data). Nothing is derived for the own
// process, for monitoring endpoints or for Cyclone's built-in topic readers.
//
// Readers and memory: the participants' reader is always there; the
// writers' and readers' discovery readers (a Cyclone instance for every
// endpoint of the domain each) exist only while some participant has gone
// a monitoring period without real descriptions (not the own process). They
// are made then, take every endpoint known at that moment as discovered
// then, and once no participant is left waiting they are deleted with
// everything kept of the endpoints. A participant's own description waits
// for the first poll of those readers, so that its monitoring writers are
// known first. In a domain whose peers all publish their own monitoring
// data, no endpoint is held here at all.
#pragma once
#include <dds/dds.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "middleware/dcps/config.h"
#include "middleware/dcps/entities.h"
#include "middleware/monitoring/subscription.h"
#include "middleware/monitoring/type_facts.h"

namespace DDS {
namespace monitoring {

class DerivedDescriptions {
 public:
  using Clock = std::chrono::steady_clock;

  DerivedDescriptions(dcps::ParticipantImpl* participant, const dcps::MonitoringConfig& config,
                      Subscription* subscription);
  ~DerivedDescriptions();
  DerivedDescriptions(const DerivedDescriptions&) = delete;
  DerivedDescriptions& operator=(const DerivedDescriptions&) = delete;

  // Creates the participants' discovery reader; false when Cyclone refuses
  // it.
  bool create();
  // Calls wake (on a thread of Cyclone's, so it must return at once)
  // whenever discovery has something new for poll. Called once, after
  // create.
  void on_discovery(std::function<void()> wake);
  // Takes what discovery reported since the last poll.
  void poll(Clock::time_point now);
  // Delivers the descriptions that are due, and returns when the next one
  // will be (Clock::time_point::max() when none is, until discovery
  // reports something).
  Clock::time_point deliver_due(Clock::time_point now);

 private:
  struct RemoteParticipant;
  struct RemoteEndpoint;

  void take_participants(Clock::time_point now);
  void take_endpoints(dds_entity_t reader, bool writers, Clock::time_point now);
  // Makes the writers' and readers' discovery readers (false when Cyclone
  // refuses them), or deletes them and forgets every endpoint.
  bool open_endpoint_readers();
  void close_endpoint_readers();
  void release(RemoteEndpoint* e);
  // Has reader call wake_ when data arrives (once wake_ is set).
  void listen(dds_entity_t reader);
  bool eligible(const std::string& prefix, Clock::time_point now);
  // Whether the participant of prefix is known to describe itself.
  bool self_described(const std::string& prefix) const;
  // Notes a participant whose real descriptions arrived and releases what
  // was kept of its endpoints to derive theirs (once); true when it did.
  bool settle_self_described(const std::string& prefix, RemoteParticipant* p);
  // The facts of e's type; *gap says why they hold no metastring.
  const TypeFacts& facts_of(const RemoteEndpoint& e, std::string* gap);
  void deliver_participant(const RemoteParticipant& p);
  void deliver_endpoint(RemoteEndpoint& e);

  dcps::ParticipantImpl* participant_;
  dcps::MonitoringConfig config_;
  Subscription* subscription_;
  dds_entity_t participant_reader_ = 0;
  dds_entity_t endpoint_readers_[2] = {0, 0};  // writers, readers; 0 while closed
  bool endpoints_polled_ = false;  // a poll took from the endpoint readers since they were made
  std::function<void()> wake_;
  std::map<std::string, RemoteParticipant> participants_;  // by GUID prefix
  std::map<std::string, RemoteEndpoint> endpoints_;        // by key
  std::map<std::string, int> publishing_;                   // prefixes with monitoring writers: count
  struct Resolved {
    TypeFacts facts;
    std::string gap;  // why there is no metastring
    int attempts = 0;
    bool done = false;
  };
  std::map<std::string, Resolved> types_;  // by type hash
};

}  // namespace monitoring
}  // namespace DDS
