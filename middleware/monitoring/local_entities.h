// A snapshot of one participant's own entities, for its descriptions and
// statistics: keys, Cyclone handles, names, types and counters, copied under
// the DCPS layer's locks so that nothing here points into a record that may
// be deleted meanwhile. The monitoring feature's own publisher and every
// endpoint or topic of a monitoring topic are left out.
#pragma once
#include <dds/dds.h>

#include <memory>
#include <string>
#include <vector>

#include "middleware/dcps/entities.h"

namespace DDS {
namespace monitoring {

struct LocalEndpoint {
  bool is_writer = false;
  EntityKey_t key{};
  EntityKey_t group_key{};  // publisher or subscriber
  EntityKey_t topic_key{};
  dds_entity_t handle = 0;
  std::string topic_name;
  std::string type_name;
  std::shared_ptr<dcps::TypeSupportHandle> type;
  uint64_t samples = 0;  // sent by a writer, received by a reader
  uint64_t bytes = 0;
  int64_t min_separation_ns = 0;  // readers: the time-based filter, which is ours, not Cyclone's
};

struct LocalGroup {
  bool is_publisher = false;
  EntityKey_t key{};
  dds_entity_t handle = 0;
};

struct LocalTopic {
  EntityKey_t key{};
  dds_entity_t handle = 0;
  std::string name;
  std::string type_name;
};

struct LocalSnapshot {
  EntityKey_t participant_key{};
  dds_entity_t participant = 0;
  DomainId_t domain_id = 0;
  std::vector<LocalEndpoint> endpoints;
  std::vector<LocalGroup> groups;
  std::vector<LocalTopic> topics;
};

// skip: the monitoring feature's publisher (may be null).
LocalSnapshot snapshot_of(dcps::ParticipantImpl* participant, const Publisher* skip);

// Keys of publishers, subscribers and topics, which have no GUID of their
// own in Cyclone: the participant's prefix, an entity kind (0x08 publisher,
// 0x09 subscriber, 0x05 topic) and the low 24 bits of the Cyclone handle,
// through the one GUID-to-key conversion.
EntityKey_t group_or_topic_key(const EntityKey_t& participant, uint8_t kind, dds_entity_t handle);

bool same_key(const EntityKey_t& a, const EntityKey_t& b);

}  // namespace monitoring
}  // namespace DDS
