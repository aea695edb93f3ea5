/*
 * Turns running counters into statistics samples that hold each value and its change since the
 * entity's last sample. The writer, reader and topic methods look up the last sample under the
 * entity's key, build a new one against it, and store the new one as the baseline for the next
 * call. The participant method does the same with one stored sample and sums over the snapshot's
 * endpoints. Each call moves the baseline, so an entity should be sampled once per period.
 * Baselines stay until forget_absent is given a snapshot that lacks the entity.
 */
#include "middleware/monitoring/own_statistics.h"

#include <set>

namespace DDS {
namespace monitoring {
namespace {

// The length is given explicitly because a key may hold zero bytes, which would otherwise end the
// string early. The string gives the maps an ordering that the raw array lacks.
std::string key_string(const EntityKey_t& k) { return std::string(reinterpret_cast<const char*>(k.value), 16); }

// emplace inserts the zeroed record only if the key is new, and otherwise yields the stored one. A
// new entity with 7 samples is thus compared with 0 and reports a change of 7. The reference stays
// valid while other keys are added, so callers can assign through it.
template <typename Record>
Record& previous(std::map<std::string, Record>& map, const EntityKey_t& key) {
  return map.emplace(key_string(key), Record{}).first->second;
}

// A counter and its change: total now, change since prev.
void count(uint64_t now, uint64_t prev, uint64_t* total, uint64_t* change) {
  *total = now;
  *change = now >= prev ? now - prev : 0;
}
// Unlike the unsigned overload this keeps negative changes, since a current count can fall: from 3
// to 1 gives -2. Arguments that went through as_int lie in 0..INT32_MAX, so the subtraction cannot
// overflow.
void count(int32_t now, int32_t prev, int32_t* total, int32_t* change) {
  *total = now;
  *change = now - prev;
}
// Saturates instead of wrapping to a negative number: 3000000000 becomes 2147483647. Once a total
// stays at that limit, its change is 0.
int32_t as_int(uint32_t v) { return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

void StatisticsTracker::writer(const LocalEndpoint& e, DDSMonitoring::SimpleDataWriterEntityStatistics* out) {
  // A reference into the map, not a copy: the assignment at the end of the method replaces the
  // baseline through it.
  auto& prev = previous(writers_, e.key);
  DDSMonitoring::SimpleDataWriterEntityStatistics s{};
  s.entity_key = e.key;
  s.period = period_;
  count(e.samples, prev.sent_sample_count, &s.sent_sample_count, &s.sent_sample_count_change);
  count(e.bytes, prev.sent_sample_bytes, &s.sent_sample_bytes, &s.sent_sample_bytes_change);
  // Zeroed beforehand, so a status that a getter leaves unfilled reads as 0 rather than as
  // indeterminate memory.
  dds_liveliness_lost_status_t ll{};
  dds_offered_deadline_missed_status_t dm{};
  dds_offered_incompatible_qos_status_t iq{};
  dds_publication_matched_status_t pm{};
  // Cyclone's own change fields are not used. They run from the last time anyone read the status,
  // whereas the published change must run from this tracker's previous sample.
  dds_get_liveliness_lost_status(e.handle, &ll);
  dds_get_offered_deadline_missed_status(e.handle, &dm);
  dds_get_offered_incompatible_qos_status(e.handle, &iq);
  dds_get_publication_matched_status(e.handle, &pm);
  count(as_int(ll.total_count), prev.liveliness_lost_status.total_count, &s.liveliness_lost_status.total_count,
        &s.liveliness_lost_status.total_count_change);
  count(as_int(dm.total_count), prev.offered_deadline_missed_status.total_count,
        &s.offered_deadline_missed_status.total_count, &s.offered_deadline_missed_status.total_count_change);
  count(as_int(iq.total_count), prev.offered_incompatible_qos_status.total_count,
        &s.offered_incompatible_qos_status.total_count, &s.offered_incompatible_qos_status.total_count_change);
  // The policy id is carried over by value, without a mapping table. It tells something only when
  // the total count is not 0.
  s.offered_incompatible_qos_status.last_policy_id = static_cast<QosPolicyId_t>(iq.last_policy_id);
  count(as_int(pm.total_count), prev.publication_matched_status.total_count,
        &s.publication_matched_status.total_count, &s.publication_matched_status.total_count_change);
  // The total never drops when a reader leaves, but the current count does. With 2 matched readers
  // of which one leaves, the total stays 2 with change 0, and the current count becomes 1 with
  // change -1.
  count(as_int(pm.current_count), prev.publication_matched_status.current_count,
        &s.publication_matched_status.current_count, &s.publication_matched_status.current_count_change);
  // Stored only now, because every count call above subtracts the old values through prev.
  prev = s;
  *out = s;
}

// Works like writer, with its own map and the statuses that exist on the reading side.
void StatisticsTracker::reader(const LocalEndpoint& e, DDSMonitoring::SimpleDataReaderEntityStatistics* out) {
  auto& prev = previous(readers_, e.key);
  DDSMonitoring::SimpleDataReaderEntityStatistics s{};
  s.entity_key = e.key;
  s.period = period_;
  count(e.samples, prev.recv_sample_count, &s.recv_sample_count, &s.recv_sample_count_change);
  count(e.bytes, prev.recv_sample_bytes, &s.recv_sample_bytes, &s.recv_sample_bytes_change);
  dds_sample_rejected_status_t sr{};
  dds_liveliness_changed_status_t lc{};
  dds_requested_deadline_missed_status_t dm{};
  dds_requested_incompatible_qos_status_t iq{};
  dds_sample_lost_status_t sl{};
  dds_subscription_matched_status_t sm{};
  dds_get_sample_rejected_status(e.handle, &sr);
  dds_get_liveliness_changed_status(e.handle, &lc);
  dds_get_requested_deadline_missed_status(e.handle, &dm);
  dds_get_requested_incompatible_qos_status(e.handle, &iq);
  dds_get_sample_lost_status(e.handle, &sl);
  dds_get_subscription_matched_status(e.handle, &sm);
  count(as_int(sr.total_count), prev.sample_rejected_status.total_count, &s.sample_rejected_status.total_count,
        &s.sample_rejected_status.total_count_change);
  // Cyclone's rejection reasons have the OMG values.
  s.sample_rejected_status.last_reason = static_cast<SampleRejectedStatusKind>(sr.last_reason);
  // Both liveliness counts can go up and down. A matched writer that stops being alive moves from
  // one to the other, giving an alive change of -1 and a not-alive change of +1.
  count(as_int(lc.alive_count), prev.liveliness_changed_status.alive_count, &s.liveliness_changed_status.alive_count,
        &s.liveliness_changed_status.alive_count_change);
  count(as_int(lc.not_alive_count), prev.liveliness_changed_status.not_alive_count,
        &s.liveliness_changed_status.not_alive_count, &s.liveliness_changed_status.not_alive_count_change);
  count(as_int(dm.total_count), prev.requested_deadline_missed_status.total_count,
        &s.requested_deadline_missed_status.total_count, &s.requested_deadline_missed_status.total_count_change);
  count(as_int(iq.total_count), prev.requested_incompatible_qos_status.total_count,
        &s.requested_incompatible_qos_status.total_count, &s.requested_incompatible_qos_status.total_count_change);
  s.requested_incompatible_qos_status.last_policy_id = static_cast<QosPolicyId_t>(iq.last_policy_id);
  count(as_int(sl.total_count), prev.sample_lost_status.total_count, &s.sample_lost_status.total_count,
        &s.sample_lost_status.total_count_change);
  count(as_int(sm.total_count), prev.subscription_matched_status.total_count,
        &s.subscription_matched_status.total_count, &s.subscription_matched_status.total_count_change);
  count(as_int(sm.current_count), prev.subscription_matched_status.current_count,
        &s.subscription_matched_status.current_count, &s.subscription_matched_status.current_count_change);
  prev = s;
  *out = s;
}

// Topics carry no sample or byte counters, so the inconsistent-topic status is the only value
// tracked here.
void StatisticsTracker::topic(const LocalTopic& t, DDSMonitoring::SimpleTopicEntityStatistics* out) {
  auto& prev = previous(topics_, t.key);
  DDSMonitoring::SimpleTopicEntityStatistics s{};
  s.entity_key = t.key;
  s.period = period_;
  dds_inconsistent_topic_status_t it{};
  dds_get_inconsistent_topic_status(t.handle, &it);
  count(as_int(it.total_count), prev.inconsistent_topic_status.total_count, &s.inconsistent_topic_status.total_count,
        &s.inconsistent_topic_status.total_count_change);
  prev = s;
  *out = s;
}

void StatisticsTracker::participant(const LocalSnapshot& snap,
                                    DDSMonitoring::SimpleDomainParticipantEntityStatistics* out) {
  // Summed afresh on each call from the endpoints in the snapshot, so a total can fall when an
  // endpoint is deleted.
  uint64_t sent = 0, sent_bytes = 0, recv = 0, recv_bytes = 0;
  for (const LocalEndpoint& e : snap.endpoints) {
    (e.is_writer ? sent : recv) += e.samples;
    (e.is_writer ? sent_bytes : recv_bytes) += e.bytes;
  }
  DDSMonitoring::SimpleDomainParticipantEntityStatistics s{};
  s.entity_key = snap.participant_key;
  s.period = period_;
  // The result is ignored on purpose of the zero values: without memory figures the sample still
  // goes out with those members at 0. The sampler keeps its own CPU baseline, which this call
  // moves on.
  process_.sample(&s.process);
  const auto& prev = participant_;
  // If a deleted endpoint makes the sum drop from 150 to 110, the unsigned count reports a change
  // of 0 instead of a huge wrapped number.
  count(sent, prev.sent_sample_count, &s.sent_sample_count, &s.sent_sample_count_change);
  count(sent_bytes, prev.sent_sample_bytes, &s.sent_sample_bytes, &s.sent_sample_bytes_change);
  count(recv, prev.recv_sample_count, &s.recv_sample_count, &s.recv_sample_count_change);
  count(recv_bytes, prev.recv_sample_bytes, &s.recv_sample_bytes, &s.recv_sample_bytes_change);
  participant_ = s;
  *out = s;
}

// Collects the keys present in the snapshot, then removes every stored record whose key is not
// among them. An entity that shows up again later starts from a zeroed baseline.
std::vector<std::pair<MonitoringTopic, EntityKey_t>> StatisticsTracker::forget_absent(const LocalSnapshot& s) {
  std::set<std::string> present;
  for (const LocalEndpoint& e : s.endpoints) present.insert(key_string(e.key));
  for (const LocalTopic& t : s.topics) present.insert(key_string(t.key));
  std::vector<std::pair<MonitoringTopic, EntityKey_t>> gone;
  // A generic lambda, because the three maps hold different record types. All of them have an
  // entity_key.
  auto sweep = [&](auto& map, MonitoringTopic topic) {
    // The loop header does not advance the iterator: erase invalidates the current one and returns
    // its successor, so each branch moves on by itself.
    for (auto it = map.begin(); it != map.end();) {
      if (present.count(it->first) != 0) {
        ++it;
        continue;
      }
      // The key must be copied out before erase destroys the record that holds it.
      gone.emplace_back(topic, it->second.entity_key);
      it = map.erase(it);
    }
  };
  sweep(writers_, MonitoringTopic::WriterStatistics);
  sweep(readers_, MonitoringTopic::ReaderStatistics);
  sweep(topics_, MonitoringTopic::TopicStatistics);
  return gone;
}

}  // namespace monitoring
}  // namespace DDS
