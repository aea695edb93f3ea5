/*
 * Takes a snapshot of the participant's entities, turns it into description or statistics samples,
 * and writes these through the monitoring writers. Descriptions go out for entities that are new,
 * changed or covered by a full round, with described_ remembering which keys have been seen.
 * Statistics go out for every entity in the snapshot on each call, and instances of vanished
 * entities are unregistered afterwards. create has to succeed before either publishing method is
 * used.
 */
#include "middleware/monitoring/publication.h"

#include "middleware/dcps/sertype.h"
#include "middleware/monitoring/own_descriptions.h"

namespace DDS {
namespace monitoring {

std::string key_text(const EntityKey_t& key) { return std::string(reinterpret_cast<const char*>(key.value), 16); }

bool Publication::create() { return writers_.create(participant_); }

// Computes the facts on first use and then serves them from the cache. An endpoint without a type
// handle gets empty facts, cached under the null pointer. The returned reference stays valid when
// more types are added, as map nodes do not move.
const TypeFacts& Publication::facts_of(const std::shared_ptr<dcps::TypeSupportHandle>& type) {
  auto it = facts_.find(type.get());
  if (it == facts_.end()) {
    TypeFacts f = type != nullptr ? type_facts_of_support(type->support()) : TypeFacts{};
    it = facts_.emplace(type.get(), std::make_pair(type, std::move(f))).first;
  }
  return it->second.second;
}

void Publication::publish_descriptions(bool all, const std::set<std::string>& changed) {
  const LocalSnapshot s = snapshot_of(participant_, writers_.publisher());
  auto wanted = [&](const EntityKey_t& key) {
    const std::string k = key_text(key);
    // The insert runs before the result is combined, so the key is recorded even when all or
    // changed would already decide. Otherwise the entity would count as fresh again in the next
    // round.
    const bool fresh = described_.insert(k).second;
    return all || fresh || changed.count(k) != 0;
  };
  if (wanted(s.participant_key)) {
    DDSMonitoring::DomainParticipantDescription d;
    describe_participant(s, &d);
    writers_.write(MonitoringTopic::ParticipantDescription, &d);
    // Comes after the write, which still reads the description. The same order holds for each
    // description below.
    release_qos_of(&d);
  }
  for (const LocalGroup& g : s.groups) {
    if (!wanted(g.key)) continue;
    if (g.is_publisher) {
      DDSMonitoring::PublisherDescription d;
      describe_publisher(s, g, &d);
      writers_.write(MonitoringTopic::PublisherDescription, &d);
      release_qos_of(&d);
    } else {
      DDSMonitoring::SubscriberDescription d;
      describe_subscriber(s, g, &d);
      writers_.write(MonitoringTopic::SubscriberDescription, &d);
      release_qos_of(&d);
    }
  }
  for (const LocalTopic& t : s.topics) {
    if (!wanted(t.key)) continue;
    DDSMonitoring::TopicDescription d;
    describe_topic(s, t, &d);
    writers_.write(MonitoringTopic::TopicDescription, &d);
    release_qos_of(&d);
  }
  for (const LocalEndpoint& e : s.endpoints) {
    if (!wanted(e.key)) continue;
    // Looked up only after the wanted check, so the work on a new type is spared for endpoints
    // that are not described now.
    const TypeFacts& f = facts_of(e.type);
    if (e.is_writer) {
      DDSMonitoring::DataWriterDescription d;
      describe_writer(s, e, f, &d);
      writers_.write(MonitoringTopic::WriterDescription, &d);
      release_qos_of(&d);
    } else {
      DDSMonitoring::DataReaderDescription d;
      describe_reader(s, e, f, &d);
      writers_.write(MonitoringTopic::ReaderDescription, &d);
      release_qos_of(&d);
    }
  }
  if (all) {
    // Entities gone since are forgotten: one that comes back is new again.
    std::set<std::string> present{key_text(s.participant_key)};
    for (const LocalGroup& g : s.groups) present.insert(key_text(g.key));
    for (const LocalTopic& t : s.topics) present.insert(key_text(t.key));
    for (const LocalEndpoint& e : s.endpoints) present.insert(key_text(e.key));
    // Replaces the remembered keys by exactly those in this snapshot. In a partial round the set
    // only grows.
    described_.swap(present);
  }
  writers_.flush();
}

void Publication::publish_statistics() {
  // The same snapshot feeds the samples and forget_absent below, so an entity sampled in this call
  // cannot be dropped in it.
  const LocalSnapshot s = snapshot_of(participant_, writers_.publisher());
  DDSMonitoring::SimpleDomainParticipantEntityStatistics ps;
  statistics_.participant(s, &ps);
  writers_.write(MonitoringTopic::ParticipantStatistics, &ps);
  for (const LocalEndpoint& e : s.endpoints) {
    if (e.is_writer) {
      DDSMonitoring::SimpleDataWriterEntityStatistics ws;
      statistics_.writer(e, &ws);
      writers_.write(MonitoringTopic::WriterStatistics, &ws);
    } else {
      DDSMonitoring::SimpleDataReaderEntityStatistics rs;
      statistics_.reader(e, &rs);
      writers_.write(MonitoringTopic::ReaderStatistics, &rs);
    }
  }
  for (const LocalTopic& t : s.topics) {
    DDSMonitoring::SimpleTopicEntityStatistics ts;
    statistics_.topic(t, &ts);
    writers_.write(MonitoringTopic::TopicStatistics, &ts);
  }
  // Statistics instances of entities that are gone end here.
  for (const auto& [topic, key] : statistics_.forget_absent(s)) {
    // Unregistering needs a sample of the topic's own type, in which only the key is filled in,
    // because the key alone selects the instance.
    if (topic == MonitoringTopic::WriterStatistics) {
      DDSMonitoring::SimpleDataWriterEntityStatistics k{};
      k.entity_key = key;
      writers_.unregister(topic, &k);
    } else if (topic == MonitoringTopic::ReaderStatistics) {
      DDSMonitoring::SimpleDataReaderEntityStatistics k{};
      k.entity_key = key;
      writers_.unregister(topic, &k);
    } else {
      // Only TopicStatistics is left here: forget_absent returns no other kinds than these three.
      DDSMonitoring::SimpleTopicEntityStatistics k{};
      k.entity_key = key;
      writers_.unregister(topic, &k);
    }
  }
  writers_.flush();
}

}  // namespace monitoring
}  // namespace DDS
