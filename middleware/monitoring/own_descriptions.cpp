/*
 * Fills description records from a snapshot, the type facts and the QoS that Cyclone reports at
 * the time of the call. Each public function resets its record, sets the keys and names, and reads
 * the QoS through the entity's handle; writers and readers share describe_endpoint for their
 * common fields. Strings are borrowed and only the QoS owns memory, so a record must be written
 * before the snapshot or facts go away, and then have its QoS released.
 */
#include "middleware/monitoring/own_descriptions.h"

#include <unistd.h>

#include <cstring>

#include "middleware/dcps/qos_util.h"

namespace DDS {
namespace monitoring {
namespace {

// The entity's QoS as Cyclone has it, in OMG values (the defaults when the
// entity is gone).
template <typename Qos>
void qos_of(dds_entity_t entity, Qos* out) {
  // A Cyclone QoS object is needed just for the conversion and is deleted on both paths. The
  // handle may be stale, as the snapshot holds no lock on the entity, hence the fallback to
  // defaults.
  dds_qos_t* q = dds_create_qos();
  if (dds_get_qos(entity, q) == DDS_RETCODE_OK) {
    dcps::from_dds(q, out);
  } else {
    dcps::default_qos(out);
  }
  dds_delete_qos(q);
}

// The record's fields are char*, so the const is cast away without a copy. These strings must be
// neither changed nor freed through the record.
char* text(const std::string& s) { return const_cast<char*>(s.c_str()); }

template <typename Description>
void describe_endpoint(const LocalSnapshot& s, const LocalEndpoint& e, const TypeFacts& f, Description* out) {
  out->entity_key = e.key;
  out->topic_entity_key = e.topic_key;
  out->domain_id = s.domain_id;
  out->process_id = static_cast<uint32_t>(getpid());
  out->type_name = text(e.type_name);
  out->topic_name = text(e.topic_name);
  // The length comes from the destination, so f.hash must hold at least that many bytes.
  std::memcpy(out->typehash, f.hash.data(), sizeof out->typehash);
  // Null, not an empty string, marks a type without a metastring.
  out->metastring = f.has_metastring ? text(f.metastring) : nullptr;
  out->serialized_sample_max_size = f.bounds.sample_max;
  out->serialized_sample_min_size = f.bounds.sample_min;
  out->serialized_key_max_size = f.bounds.key_max;
  qos_of(e.handle, &out->qos);
}

}  // namespace

void describe_participant(const LocalSnapshot& s, DDSMonitoring::DomainParticipantDescription* out) {
  *out = DDSMonitoring::DomainParticipantDescription{};
  out->entity_key = s.participant_key;
  out->domain_id = s.domain_id;
  out->process_id = static_cast<uint32_t>(getpid());
  qos_of(s.participant, &out->qos);
}

void describe_writer(const LocalSnapshot& s, const LocalEndpoint& e, const TypeFacts& facts,
                     DDSMonitoring::DataWriterDescription* out) {
  *out = DDSMonitoring::DataWriterDescription{};
  out->publisher_entity_key = e.group_key;
  describe_endpoint(s, e, facts, out);
}

void describe_reader(const LocalSnapshot& s, const LocalEndpoint& e, const TypeFacts& facts,
                     DDSMonitoring::DataReaderDescription* out) {
  *out = DDSMonitoring::DataReaderDescription{};
  out->subscriber_entity_key = e.group_key;
  describe_endpoint(s, e, facts, out);
  // Must follow describe_endpoint, which overwrites the whole QoS. The filter is applied outside
  // Cyclone, so its QoS does not carry the value. INT64_MAX is Cyclone's infinity and is mapped
  // explicitly to the OMG constant.
  out->qos.time_based_filter.minimum_separation =
      e.min_separation_ns == INT64_MAX ? DURATION_INFINITE : dcps::duration_from_dds(e.min_separation_ns);
}

void describe_publisher(const LocalSnapshot& s, const LocalGroup& g, DDSMonitoring::PublisherDescription* out) {
  *out = DDSMonitoring::PublisherDescription{};
  // The same key that the writers of this publisher carry as publisher_entity_key, which lets a
  // monitor join the two.
  out->entity_key = g.key;
  out->participant_entity_key = s.participant_key;
  out->domain_id = s.domain_id;
  out->process_id = static_cast<uint32_t>(getpid());
  qos_of(g.handle, &out->qos);
}

void describe_subscriber(const LocalSnapshot& s, const LocalGroup& g, DDSMonitoring::SubscriberDescription* out) {
  *out = DDSMonitoring::SubscriberDescription{};
  // Matches subscriber_entity_key in the descriptions of this subscriber's readers.
  out->entity_key = g.key;
  out->participant_entity_key = s.participant_key;
  out->domain_id = s.domain_id;
  out->process_id = static_cast<uint32_t>(getpid());
  qos_of(g.handle, &out->qos);
}

void describe_topic(const LocalSnapshot& s, const LocalTopic& t, DDSMonitoring::TopicDescription* out) {
  *out = DDSMonitoring::TopicDescription{};
  // Matches topic_entity_key in the descriptions of endpoints on this topic.
  out->entity_key = t.key;
  out->participant_entity_key = s.participant_key;
  out->domain_id = s.domain_id;
  out->process_id = static_cast<uint32_t>(getpid());
  out->type_name = text(t.type_name);
  out->topic_name = text(t.name);
  qos_of(t.handle, &out->qos);
}

}  // namespace monitoring
}  // namespace DDS
