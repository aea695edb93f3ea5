/*
 * Copies a participant's topics, publishers, subscribers and their endpoints into plain values. It
 * walks the lists under the participant's mutex, locking each publisher or subscriber while its
 * endpoints are copied. Writers and readers take their key from their instance handle, while
 * groups and topics get one composed from the participant's key and the Cyclone handle. Since that
 * composition is repeatable, an endpoint's group and topic keys equal those in the snapshot's own
 * group and topic lists.
 */
#include "middleware/monitoring/local_entities.h"

#include <cstring>

#include "middleware/dcps/keys.h"
#include "middleware/monitoring/topics.h"

namespace DDS {
namespace monitoring {
namespace {

constexpr uint8_t kPublisherKind = 0x08;
constexpr uint8_t kSubscriberKind = 0x09;
constexpr uint8_t kTopicKind = 0x05;

EntityKey_t key_of_handle(const Entity* e) { return dcps::key_from_handle(Entity::get_instance_handle(e)); }

LocalEndpoint endpoint_of(const LocalSnapshot& s, bool writer, const Entity* e, const EntityKey_t& group,
                          const dcps::TopicImpl* t, dds_entity_t handle) {
  LocalEndpoint ep;
  ep.is_writer = writer;
  ep.key = key_of_handle(e);
  ep.group_key = group;
  // Same inputs as for the topic list in snapshot_of, so both give the same key. Changing one
  // without the other would break the link between endpoint and topic.
  ep.topic_key = group_or_topic_key(s.participant_key, kTopicKind, t->topic);
  ep.handle = handle;
  ep.topic_name = t->name;
  ep.type_name = t->type_name;
  ep.type = t->type;
  return ep;
}

}  // namespace

bool same_key(const EntityKey_t& a, const EntityKey_t& b) { return std::memcmp(a.value, b.value, 16) == 0; }

EntityKey_t group_or_topic_key(const EntityKey_t& participant, uint8_t kind, dds_entity_t handle) {
  dds_guid_t guid;
  std::memcpy(guid.v, participant.value, 12);
  // Keeps 24 bits, high byte first: handle 0x12345678 with kind 0x08 gives the last four octets 34
  // 56 78 08. Two handles that differ only in their top 8 bits would share a key.
  const uint32_t low = static_cast<uint32_t>(handle) & 0xffffffu;
  guid.v[12] = static_cast<uint8_t>(low >> 16);
  guid.v[13] = static_cast<uint8_t>(low >> 8);
  guid.v[14] = static_cast<uint8_t>(low);
  guid.v[15] = kind;
  return dcps::key_from_guid(guid);
}

LocalSnapshot snapshot_of(dcps::ParticipantImpl* p, const Publisher* skip) {
  LocalSnapshot s;
  s.participant_key = key_of_handle(p);
  s.participant = p->participant;
  s.domain_id = p->domain_id;
  // Locks nest from participant to publisher or subscriber to reader; code that takes several of
  // them must keep this order to avoid a deadlock.
  std::lock_guard<std::mutex> lock(p->mutex);
  for (const dcps::TopicImpl* t : p->topics) {
    if (is_monitoring_topic_name(t->name.c_str())) continue;
    s.topics.push_back(LocalTopic{group_or_topic_key(s.participant_key, kTopicKind, t->topic), t->topic, t->name,
                                  t->type_name});
  }
  for (dcps::PublisherImpl* pub : p->publishers) {
    // Leaves out the whole publisher, its group entry as well as its writers. A null skip matches
    // none.
    if (pub == skip) continue;
    const EntityKey_t group = group_or_topic_key(s.participant_key, kPublisherKind, pub->publisher);
    s.groups.push_back(LocalGroup{true, group, pub->publisher});
    std::lock_guard<std::mutex> plock(pub->mutex);
    for (dcps::WriterImpl* w : pub->writers) {
      if (is_monitoring_topic_name(w->topic->name.c_str())) continue;
      LocalEndpoint ep = endpoint_of(s, true, w, group, w->topic, w->writer);
      // Relaxed loads suffice for plain statistics, but samples and bytes are read separately and
      // may differ by a write that is just under way.
      ep.samples = w->sent_samples.load(std::memory_order_relaxed);
      ep.bytes = w->sent_bytes.load(std::memory_order_relaxed);
      s.endpoints.push_back(std::move(ep));
    }
  }
  for (dcps::SubscriberImpl* sub : p->subscribers) {
    const EntityKey_t group = group_or_topic_key(s.participant_key, kSubscriberKind, sub->subscriber);
    s.groups.push_back(LocalGroup{false, group, sub->subscriber});
    std::lock_guard<std::mutex> slock(sub->mutex);
    for (dcps::ReaderImpl* r : sub->readers) {
      // A reader without a topic has no name or type to copy, and endpoint_of would dereference
      // the null pointer.
      if (r->topic == nullptr || is_monitoring_topic_name(r->topic->name.c_str())) continue;
      LocalEndpoint ep = endpoint_of(s, false, r, group, r->topic, r->reader);
      ep.samples = r->received_samples.load(std::memory_order_relaxed);
      ep.bytes = r->received_bytes.load(std::memory_order_relaxed);
      {
        // Unlike the counters, this value is read under the reader's own mutex, held just for the
        // copy.
        std::lock_guard<std::mutex> rlock(r->mutex);
        ep.min_separation_ns = r->min_separation_ns;
      }
      s.endpoints.push_back(std::move(ep));
    }
  }
  return s;
}

}  // namespace monitoring
}  // namespace DDS
