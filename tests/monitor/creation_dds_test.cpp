// Creating the monitor on a real domain: the failure when the middleware's
// monitoring subscription is disabled, with discovery callbacks in flight,
// and the accessor trying again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "dds_support.h"
#include "monitor/monitor.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

const char kStep12[] =
    "ERROR Monitor Cannot get monitoring datareaders. Please check monitoring subscription is enabled";

class CreationWithoutMonitoringTest : public MonitorDdsTest {
 protected:
  std::string extra_yaml() const override { return "monitoring:\n  subscribe: false\n"; }
  void TearDown() override {
    zomlet_monitor_shutdown();
    MonitorDdsTest::TearDown();
  }
  // The accessor on another thread, so that a deadlock fails the test
  // instead of hanging it.
  Monitor* get_instance_within(std::chrono::seconds bound) {
    auto result = std::async(std::launch::async, zomlet_monitor_get_instance);
    if (result.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "zomlet_monitor_get_instance did not return";
      std::quick_exit(1);
    }
    return result.get();
  }
  size_t count(const std::string& line) const {
    const auto lines = log_.lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
  LogFile log_;
};

TEST_F(CreationWithoutMonitoringTest, FailsAtTheMonitoringReadersAndShutsTheFactoryDown) {
  // Entities already in the domain: their discovery samples reach the
  // monitor's listeners as soon as step 11 installs them, while the failing
  // creation still holds the accessor.
  DdsPeer peer(domain_, "peer");
  for (int i = 0; i < 8; ++i) ASSERT_NE(peer.writer(("early/" + std::to_string(i)).c_str()), nullptr);

  EXPECT_EQ(get_instance_within(60s), nullptr);
  EXPECT_EQ(count(kStep12), 1u);
  EXPECT_EQ(ZOMLET_MONITOR.load(), nullptr);
  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  EXPECT_EQ(DDS::DomainParticipantFactory::lookup_participant_by_name(factory, "zomlet"), nullptr);
  EXPECT_EQ(DDS::DomainParticipantFactory::lookup_participant_by_name(factory, "peer"), nullptr)
      << "the factory's shutdown ends every entity of the process";

  // A later call runs the whole creation again.
  DdsPeer again(domain_, "again");
  ASSERT_NE(again.writer("early/again"), nullptr);
  EXPECT_EQ(get_instance_within(60s), nullptr);
  EXPECT_EQ(count(kStep12), 2u);
  for (const std::string& line : log_.lines())
    EXPECT_TRUE(line.rfind("ERROR", 0) != 0 || line == kStep12) << "no other error: " << line;
}

}  // namespace
