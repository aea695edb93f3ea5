// Descriptions of a participant's own entities, from a snapshot
// (local_entities.h) and Cyclone's current QoS of each entity. Each
// function fills a record whose strings point into the snapshot and the
// facts (valid while they live) and whose QoS owns its sequences: release
// it with release_qos_of once written.
#pragma once
#include "middleware/monitoring/local_entities.h"
#include "middleware/monitoring/type_facts.h"
#include "types/monitoring_types.h"

namespace DDS {
namespace monitoring {

void describe_participant(const LocalSnapshot& s, DDSMonitoring::DomainParticipantDescription* out);
void describe_writer(const LocalSnapshot& s, const LocalEndpoint& e, const TypeFacts& facts,
                     DDSMonitoring::DataWriterDescription* out);
void describe_reader(const LocalSnapshot& s, const LocalEndpoint& e, const TypeFacts& facts,
                     DDSMonitoring::DataReaderDescription* out);
void describe_publisher(const LocalSnapshot& s, const LocalGroup& g, DDSMonitoring::PublisherDescription* out);
void describe_subscriber(const LocalSnapshot& s, const LocalGroup& g, DDSMonitoring::SubscriberDescription* out);
void describe_topic(const LocalSnapshot& s, const LocalTopic& t, DDSMonitoring::TopicDescription* out);

template <typename Description>
void release_qos_of(Description* d) {
  decltype(d->qos)::finalize(&d->qos);
}

}  // namespace monitoring
}  // namespace DDS
