// Fixture and taps of the monitoring feature's tests: a loopback domain of
// the test's own with the monitoring section the test asks for, a keyed
// test type, and taps that collect deep copies of what a participant's
// monitoring readers deliver, with the time each arrived.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "middleware/dcps.h"
#include "support/dds_env.h"
#include "types/monitoring_types.h"

namespace feature_test {

// Feature::Sample {@key int32 id; string text}
struct Sample {
  int32_t id;
  char* text;
};
constexpr const char* SAMPLE_TYPE = "Feature::Sample";
DDS::TypeSupport* sample_support();

using Clock = std::chrono::steady_clock;

class FeatureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The monitoring section of the middleware configuration.
  virtual std::string monitoring_yaml() const {
    return "monitoring:\n  publish: true\n  subscribe: true\n  period: 1\n  description_period: 1\n";
  }

  DDS::DomainParticipant* participant(const char* name);
  DDS::Topic* sample_topic(DDS::DomainParticipant* p, const char* name);
  DDS::DataWriter* writer(DDS::DomainParticipant* p, const char* topic,
                          const std::function<void(DDS::DataWriterQos*)>& tune = nullptr);
  DDS::DataReader* reader(DDS::DomainParticipant* p, const char* topic,
                          const std::function<void(DDS::DataReaderQos*)>& tune = nullptr);

  std::string config_path_;
  DDS::DomainId_t domain_ = 0;
};

// Everything one reader of a participant's built-in subscriber delivers
// (its listener takes and copies each sample). Releases its copies.
class Tap {
 public:
  struct Arrival {
    void* sample;  // a copy, owned by the tap; null for a sample without data
    DDS::InstanceHandle_t handle;
    Clock::time_point at;
  };
  Tap(DDS::DomainParticipant* participant, const char* reader_name);
  ~Tap();
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  bool attached() const { return reader_ != nullptr; }
  // A copy of every arrival so far (the samples stay the tap's).
  std::vector<Arrival> arrivals() const;
  // Waits until some arrival satisfies match; gives it (sample null when none).
  Arrival wait_for(const std::function<bool(const Arrival&)>& match,
                   std::chrono::milliseconds bound = std::chrono::milliseconds(20000)) const;

 private:
  static void on_data(DDS::DataReader* reader);
  DDS::DataReader* reader_ = nullptr;
  DDS::TypeSupport* ts_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

DDS::EntityKey_t key_of(const DDS::Entity* entity);
bool same_key(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b);
// Every description and statistics record begins with its entity key.
inline const DDS::EntityKey_t& key_in(const void* sample) { return *static_cast<const DDS::EntityKey_t*>(sample); }
bool same_prefix(const DDS::EntityKey_t& a, const DDS::EntityKey_t& b);

}  // namespace feature_test
