// Metastrings of endpoints' types resolved through Cyclone (dds_get_typeobj)
// on a loopback domain of the test's own: the same text as from idlc's type
// map, for a local topic and for a writer in another process.
#include <gtest/gtest.h>

#include <cstring>

#include "hash_types.h"
#include "idlc_types.h"
#include "middleware/monitoring/cyclone_type_source.h"
#include "middleware/monitoring/type_hash.h"
#include "support/dds_env.h"

namespace {

class TypeObjectDds : public ::testing::Test {
 protected:
  void SetUp() override {
    domain_ = zomlet_test::test_domain_id();
    zomlet_test::use_loopback_config();
    std::string xml = zomlet_test::loopback_cyclone_xml(zomlet_test::process_tag());
    domain_handle_ = dds_create_domain(static_cast<dds_domainid_t>(domain_), xml.c_str());
    ASSERT_GT(domain_handle_, 0) << dds_strretcode(domain_handle_);
    participant_ = dds_create_participant(static_cast<dds_domainid_t>(domain_), nullptr, nullptr);
    ASSERT_GT(participant_, 0) << dds_strretcode(participant_);
  }
  void TearDown() override {
    if (domain_handle_ > 0) dds_delete(domain_handle_);
  }

  // The metastring of the first discovered writer on topic, resolved
  // through Cyclone; empty when none is discovered in time.
  std::string remote_metastring(const std::string& topic, std::string* error) {
    dds_entity_t reader = dds_create_reader(participant_, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, nullptr);
    EXPECT_GT(reader, 0);
    std::string metastring;
    zomlet_test::wait_until([&] {
      void* samples[8] = {nullptr};
      dds_sample_info_t infos[8];
      dds_return_t n = dds_take(reader, samples, infos, 8, 8);
      bool done = false;
      for (dds_return_t i = 0; i < n && !done; ++i) {
        auto* ep = static_cast<dds_builtintopic_endpoint_t*>(samples[i]);
        if (!infos[i].valid_data || topic != ep->topic_name) continue;
        const dds_typeinfo_t* info = nullptr;
        if (dds_builtintopic_get_endpoint_type_info(ep, &info) != DDS_RETCODE_OK || !info) continue;
        done = true;
        if (!DDS::monitoring::metastring_from_type_info(participant_, info, DDS_SECS(5), &metastring, error))
          metastring.clear();
      }
      if (n > 0) dds_return_loan(reader, samples, n);
      return done;
    });
    dds_delete(reader);
    return metastring;
  }

  int32_t domain_ = 0;
  dds_entity_t domain_handle_ = 0;
  dds_entity_t participant_ = 0;
};

TEST_F(TypeObjectDds, LocalTopicTypeConvertsLikeTheTypeMap) {
  for (const dds_topic_descriptor_t* desc :
       {&HashTest_Everything_desc, &HashTest_Mutable_desc, &HashTest_Appendable_desc}) {
    std::string topic_name = std::string("local_") + (std::strrchr(desc->m_typename, ':') + 1);
    dds_entity_t topic = dds_create_topic(participant_, desc, topic_name.c_str(), nullptr, nullptr);
    ASSERT_GT(topic, 0) << dds_strretcode(topic);
    dds_typeinfo_t* info = nullptr;
    ASSERT_EQ(dds_get_typeinfo(topic, &info), DDS_RETCODE_OK);
    std::string metastring, error;
    EXPECT_TRUE(DDS::monitoring::metastring_from_type_info(participant_, info, DDS_SECS(2), &metastring, &error))
        << desc->m_typename << ": " << error;
    EXPECT_EQ(metastring, idlc_types::convert(*desc)) << desc->m_typename;
    DDS::monitoring::TypeHash from_meta{};
    ASSERT_TRUE(DDS::monitoring::type_hash_of_metastring(metastring, &from_meta, &error)) << error;
    EXPECT_EQ(from_meta, DDS::monitoring::type_hash_of_type_info(info)) << desc->m_typename;
    dds_free_typeinfo(info);
  }
}

TEST_F(TypeObjectDds, TypeInfoWithoutCompleteIdentifierIsRefused) {
  std::string metastring, error;
  EXPECT_FALSE(DDS::monitoring::metastring_from_type_info(participant_, nullptr, DDS_MSECS(10), &metastring, &error));
  EXPECT_NE(error.find("no complete type identifier"), std::string::npos);
}

// Plain Cyclone writers in a child process: the endpoint's type information
// arrives by discovery and the type objects are fetched from the child.
// (HashTest::Everything is left out: Cyclone 0.10.2 itself refuses a
// received type object with a multi-dimensional array of more than 255
// elements, such as its "wide", and never resolves it.)
TEST_F(TypeObjectDds, RemoteWriterTypesAreResolvedAndConverted) {
  const std::pair<const char*, const dds_topic_descriptor_t*> kTypes[] = {
      {"Flat", &HashTest_Flat_desc}, {"Mutable", &HashTest_Mutable_desc}, {"Appendable", &HashTest_Appendable_desc}};
  for (const auto& [name, desc] : kTypes) {
    zomlet_test::ChildProcess child;
    ASSERT_TRUE(child.start(MONITORING_IDLC_WRITER, {std::to_string(domain_), name}));
    ASSERT_TRUE(child.wait_for_line("ready")) << name;
    std::string error;
    std::string metastring = remote_metastring(std::string("monitoring_remote_") + name, &error);
    EXPECT_EQ(metastring, idlc_types::convert(*desc)) << name << ": " << error;
    child.send_line("quit");
    int status = -1;
    EXPECT_TRUE(child.wait_exit(&status)) << name;
    EXPECT_EQ(status, 0) << name;
  }
}

}  // namespace
