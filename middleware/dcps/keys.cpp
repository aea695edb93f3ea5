#include "middleware/dcps/keys.h"

#include <cstring>

namespace DDS::dcps {

namespace {
// The entity id of every participant in RTPS.
constexpr uint8_t PARTICIPANT_ENTITY_ID[4] = {0x00, 0x00, 0x01, 0xc1};
}  // namespace

EntityKey_t key_from_guid(const dds_guid_t& guid) {
  EntityKey_t key{};
  std::memcpy(key.value, guid.v, 12);
  const uint8_t* id = guid.v + 12;  // entity key (3 octets, big endian) then kind
  if (std::memcmp(id, PARTICIPANT_ENTITY_ID, 4) == 0) return key;
  // The entity id as a number is (key << 8) | kind; stored little-endian.
  key.value[12] = id[3];
  key.value[13] = id[2];
  key.value[14] = id[1];
  key.value[15] = id[0];
  return key;
}

InstanceHandle_t handle_from_key(const EntityKey_t& key) {
  InstanceHandle_t handle;
  std::memcpy(handle.value, key.value, sizeof handle.value);
  return handle;
}

EntityKey_t key_from_handle(const InstanceHandle_t& handle) {
  EntityKey_t key;
  std::memcpy(key.value, handle.value, sizeof key.value);
  return key;
}

EntityKey_t key_of_entity(dds_entity_t entity) {
  dds_guid_t guid;
  if (dds_get_guid(entity, &guid) != DDS_RETCODE_OK) return EntityKey_t{};
  return key_from_guid(guid);
}

}  // namespace DDS::dcps
