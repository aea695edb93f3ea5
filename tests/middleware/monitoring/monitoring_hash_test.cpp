// The type hashes of the monitoring types, computed from their metadata
// arrays, against idlc's for the same types written as IDL
// (monitoring_equiv.idl): a description's type hash is the one a plain
// Cyclone application of these types would announce.
#include <gtest/gtest.h>

#include "hex.h"
#include "hash_types.h"
#include "idlc_types.h"
#include "middleware/monitoring/type_hash.h"
#include "monitoring_equiv.h"

namespace {

// Every named type in idlc's type map of desc, the topic type among them.
TEST(MonitoringTypeHash, EqualsIdlcForEveryTypeUsed) {
  const dds_topic_descriptor_t* kDescriptors[] = {
      &DDSMonitoring_DataWriterDescription_desc, &DDSMonitoring_SimpleDomainParticipantEntityStatistics_desc,
      &DDSMonitoring_SimpleDataWriterEntityStatistics_desc, &DDSMonitoring_ProcessStatistics_desc};
  for (const dds_topic_descriptor_t* desc : kDescriptors) {
    auto map = idlc_types::type_map(*desc);
    ASSERT_TRUE(map) << desc->m_typename;
    const auto& pairs = map->x.identifier_object_pair_complete;
    bool saw_topic_type = false;
    for (uint32_t i = 0; i < pairs._length; ++i) {
      std::string name = idlc_types::type_name_of(pairs._buffer[i].type_object);
      if (name.empty()) continue;
      saw_topic_type |= name == desc->m_typename;
      DDS::monitoring::TypeHash ours{};
      std::string error;
      ASSERT_TRUE(DDS::monitoring::type_hash_of_monitoring_type(name.c_str(), &ours, &error)) << name << ": " << error;
      EXPECT_EQ(hex(ours.data(), 14), hex(pairs._buffer[i].type_identifier._u.equivalence_hash, 14)) << name;
    }
    EXPECT_TRUE(saw_topic_type) << desc->m_typename;
  }
}

}  // namespace
