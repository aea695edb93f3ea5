// Demo::Reading for Fast DDS, written by hand on Fast CDR: a keyed sensor
// reading (long sensor, the key; double value), sent as plain CDR (XCDR1),
// the encoding the demo's own writers of this final type use. The type
// announces no type object, so its peers match it by name.
#pragma once
#include <fastdds/dds/topic/TopicDataType.hpp>

#include <cstdint>

namespace fastdds_peer {

constexpr const char* READING_TYPE = "Demo::Reading";

struct Reading {
  int32_t sensor;  // the key
  double value;
};

class ReadingType : public eprosima::fastdds::dds::TopicDataType {
 public:
  ReadingType();
  bool serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) override;
  // False (nothing thrown) for a payload that is short or not plain CDR.
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t* payload, void* data) override;
  std::function<uint32_t()> getSerializedSizeProvider(void* data) override;
  void* createData() override;
  void deleteData(void* data) override;
  // The key hash: the key's big-endian CDR, zero-padded to 16 octets, or
  // its MD5 when forced (the RTPS rule for keys of at most 16 octets).
  bool getKey(void* data, eprosima::fastrtps::rtps::InstanceHandle_t* handle, bool force_md5 = false) override;
};

}  // namespace fastdds_peer
