// Reading the built-in discovery readers in tests.
#pragma once
#include <string>
#include <vector>

#include "middleware/dcps.h"

namespace dcps_test {

struct Seen {
  DDS::InstanceHandle_t handle;
  bool valid;
  DDS::InstanceStateKind state;
  std::string topic_name;  // publications and subscriptions
  std::string type_name;
  DDS::EntityKey_t participant_key{};
  DDS::UserDataQosPolicy user_data{};
  DDS::DataWriterQos writer_qos{};  // publications (sequences released)
  DDS::DataReaderQos reader_qos{};  // subscriptions (sequences released)
  std::vector<std::string> partitions;  // publications and subscriptions: the group QoS
  DDS::PresentationQosPolicy presentation{};
};

// Takes every sample of the named built-in reader.
std::vector<Seen> take_builtin(DDS::DataReader* reader, const char* reader_name);
// The latest sample seen for a handle, if any.
const Seen* find_seen(const std::vector<Seen>& seen, const DDS::InstanceHandle_t& handle);

}  // namespace dcps_test
