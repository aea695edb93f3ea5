// Entity keys and instance handles made from Cyclone GUIDs.
//
// Every key and handle that leaves the middleware comes from key_from_guid:
// octets 0-11 are the GUID prefix, octets 12-15 the entity id read as a
// little-endian 32-bit number, so octet 12 is the entity kind and a
// participant (entity id 0x000001c1) is given octets 12-15 all zero.
#pragma once
#include <dds/dds.h>

#include "middleware/dds_basic.h"
#include "types/monitoring_types.h"

namespace DDS::dcps {

EntityKey_t key_from_guid(const dds_guid_t& guid);
InstanceHandle_t handle_from_key(const EntityKey_t& key);
EntityKey_t key_from_handle(const InstanceHandle_t& handle);
// The key of a Cyclone entity; all zero when Cyclone gives no GUID.
EntityKey_t key_of_entity(dds_entity_t entity);

}  // namespace DDS::dcps
