// Real DDS entities for the monitor's dds tests: a loopback configuration
// and domain of the test's own, a program configuration naming that domain,
// and in-process peers with writers and readers of a plain type.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/config.h"
#include "capture.h"
#include "middleware/dcps.h"

// Topic type of the peers' writers and readers (keyless).
constexpr const char* PEER_TYPE = "DDSMonitoring::ProcessStatistics";

class MonitorDdsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Appended to the middleware configuration (the monitoring section).
  virtual std::string extra_yaml() const { return "monitoring:\n  subscribe: true\n"; }

  DDS::DomainId_t domain_ = 0;
  std::string config_path_;
  ZomletConfig config_{};
};

// What a zomlet-ls run printed (standard output and error) and its exit
// status (-1 when it did not exit normally).
struct LsRun {
  int status = -1;
  std::string output;
};

// A dds test that also runs zomlet-ls on its domain: the shipped zomlet.yaml
// naming the test's domain, and the test's middleware configuration.
class LsDdsTest : public MonitorDdsTest {
 protected:
  void SetUp() override;
  LsRun ls(const std::string& args);
  ScratchDir dir_;
};

// A participant with one publisher and one subscriber on the test's domain.
class DdsPeer {
 public:
  DdsPeer(DDS::DomainId_t domain, const char* name);
  DDS::DomainParticipant* participant() const { return participant_; }
  // Default QoS, changed by adjust when given.
  DDS::DataWriter* writer(const char* topic, void (*adjust)(DDS::DataWriterQos*) = nullptr);
  DDS::DataReader* reader(const char* topic, void (*adjust)(DDS::DataReaderQos*) = nullptr);
  // Deletes the participant and everything in it.
  void leave();

 private:
  DDS::Topic* topic(const char* name);
  DDS::DomainParticipant* participant_ = nullptr;
  DDS::Publisher* publisher_ = nullptr;
  DDS::Subscriber* subscriber_ = nullptr;
};

DDS::EntityKey_t key_of(const DDS::Entity* entity);
