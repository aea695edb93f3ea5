// Fixture of the DCPS tests: a loopback configuration and a domain of the
// test's own; every entity is removed by the factory's shutdown afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "middleware/dcps.h"
#include "support/dds_env.h"
#include "test_types.h"

namespace dcps_test {

class DcpsTest : public ::testing::Test {
 protected:
  // The configuration has to be in place before the first participant is created. A derived
  // fixture that overrides this must call it first, since make_participant uses the domain chosen
  // here.
  void SetUp() override {
    config_path_ = zomlet_test::use_loopback_config(extra_yaml(), "", lease_seconds());
    ASSERT_FALSE(config_path_.empty());
    domain_ = zomlet_test::test_domain_id();
  }
  // The entities go first, and the configuration file is removed once nothing runs on it.
  void TearDown() override {
    DDS::DomainParticipantFactory::shutdown();
    unlink(config_path_.c_str());
  }
  // SetUp calls this and lease_seconds while it writes the configuration, so an override must not
  // depend on anything a derived SetUp prepares.
  virtual std::string extra_yaml() const { return ""; }
  virtual double lease_seconds() const { return 0; }

  // Without a QoS the factory's defaults are used. The result may be null, which is for the caller
  // to check.
  DDS::DomainParticipant* make_participant(const DDS::DomainParticipantQos* qos = nullptr) {
    DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
    DDS::DomainParticipantQos defaults;
    DDS::DomainParticipantFactory::get_default_participant_qos(f, &defaults);
    return DDS::DomainParticipantFactory::create_participant(f, domain_, qos != nullptr ? qos : &defaults, nullptr, 0);
  }

 public:
  // Public and static because code outside the fixture classes calls it too, such as the collector
  // of the discovery tests.
  static DDS::DataReader* builtin_reader(DDS::DomainParticipant* p, const char* name) {
    return DDS::Subscriber::lookup_datareader_by_name(DDS::DomainParticipant::get_builtin_subscriber(p), name);
  }

 protected:
  // A topic of the keyed or keyless test type on p.
  DDS::Topic* test_topic(DDS::DomainParticipant* p, const char* name, bool keyed) {
    DDS::TypeSupport* ts = keyed ? keyed_support() : plain_support();
    const char* type = keyed ? KEYED_TYPE : PLAIN_TYPE;
    // The type must be registered on this participant first, as a topic with an unknown type name
    // is not created.
    if (DDS::TypeSupport::register_type(ts, p, type) != DDS::RETCODE_OK) return nullptr;
    DDS::TopicQos qos;
    DDS::DomainParticipant::get_default_topic_qos(p, &qos);
    DDS::Topic* t = DDS::DomainParticipant::create_topic(p, name, type, &qos, nullptr, 0);
    DDS::TopicQos::finalize(&qos);
    return t;
  }

  std::string config_path_;
  DDS::DomainId_t domain_ = 0;
};

// Both sides hold 16 bytes, so a key from a sample can be matched directly with an entity's
// handle.
inline bool same_key(const DDS::EntityKey_t& key, const DDS::InstanceHandle_t& handle) {
  return std::memcmp(key.value, handle.value, 16) == 0;
}

}  // namespace dcps_test
