// Faults around the monitor: a peer killed in the middle of a fragmented
// sample, the loopback traffic cut and restored (nftables inside a network
// namespace of the test's own), and the monitor shut down while 10,000
// samples per second stream in. No crash, no hang, clean exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "hostile/payloads.h"
#include "hostile/support.h"
#include "monitor/monitor.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class FaultTest : public HostileFixture {
 protected:
  bool participant_alive(Monitor* monitor, const DDS::EntityKey_t& key) {
    MonitorLockGuard guard(&monitor->description_lock);
    const DomainParticipantInfo* p = registry_find_participant(monitor, &key);
    return p != nullptr && p->alive;
  }
};

TEST_F(FaultTest, APeerKilledMidSampleLeavesAWorkingMonitor) {
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(start_peer(false, 1));
  const DDS::EntityKey_t participant = peer_key(0, 0);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return participant_alive(monitor, participant); }));

  // 1 MB samples back to back: the kill lands among a sample's fragments,
  // once the first has arrived whole and while the peer still sends.
  ASSERT_TRUE(peer_.send_line("big 10"));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return described(monitor, peer_key(8, 0xc2)); }, seconds(8)))
      << "the big samples never arrived";
  peer_.kill_now(SIGKILL);
  int status = 0;
  ASSERT_TRUE(peer_.wait_exit(&status));
  EXPECT_FALSE(peer_.wait_for_line("DONE big 10", milliseconds(1000))) << "killed after its samples ended";
  EXPECT_TRUE(zomlet_test::wait_until([&] { return !participant_alive(monitor, participant); }))
      << "the killed peer's lease (1 s) expires";

  // The monitor takes the next peer's samples as before.
  ASSERT_TRUE(start_peer());
  ASSERT_TRUE(command("malformed"));
  EXPECT_TRUE(zomlet_test::wait_until([&] { return described(monitor, peer_key(3, 0xc2)); }));
  stop_peer();
}

TEST_F(FaultTest, ZomletLsRidesOutLoopbackTrafficCutAndRestored) {
  NetworkNamespace netns;
  if (!netns.ok()) GTEST_SKIP() << "no network namespaces here (needs CAP_SYS_ADMIN)";
  LsProcess ls(domain_, config_path_, 15, netns.name());
  ASSERT_TRUE(ls.start());
  ASSERT_TRUE(start_peer(false, 0, netns.name()));
  ASSERT_TRUE(command("malformed"));
  ASSERT_TRUE(command("statistics"));  // sent again every second: those that overtake 6 and 7's descriptions are made good

  // Cut while the peer writes; its reliable writer keeps what it could not
  // send and delivers it once the traffic flows again.
  // A megabyte unacknowledged fills the writer's history, so the peer is
  // still writing while the cut holds.
  ASSERT_TRUE(netns.cut_traffic());
  ASSERT_TRUE(peer_.send_line("flood 2000"));
  EXPECT_FALSE(peer_.wait_for_line("DONE flood 2000", milliseconds(3000))) << "the cut held the writer back";
  ASSERT_TRUE(netns.restore_traffic());
  EXPECT_TRUE(peer_.wait_for_line("DONE flood 2000", milliseconds(60000)));

  LsOutput out;
  ASSERT_TRUE(ls.finish(&out));
  EXPECT_EQ(out.status, 0);
  EXPECT_NE(out.listing.find("rate: invalid period"), std::string::npos) << out.listing;
  stop_peer();
}

TEST_F(FaultTest, MonitorShutsDownWhileTenThousandSamplesPerSecondStreamIn) {
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  auto capture = std::make_unique<CaptureReader>();
  ASSERT_TRUE(capture->ok());
  ASSERT_TRUE(start_peer(true));
  ASSERT_TRUE(peer_.send_line("stream 4"));
  size_t taken = 0;
  const auto end = std::chrono::steady_clock::now() + seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    capture->take([&](int32_t, const char*) { ++taken; });
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_GT(taken, 1000u) << "the stream flows";

  // What closing the window does, in the middle of the stream.
  auto shutdown = std::async(std::launch::async, [&] {
    capture.reset();
    zomlet_monitor_shutdown();
    DDS::DomainParticipantFactory::shutdown();
  });
  EXPECT_EQ(shutdown.wait_for(seconds(20)), std::future_status::ready) << "no hang";
  EXPECT_TRUE(peer_.wait_for_line("DONE stream 4", milliseconds(20000)));
  stop_peer();
}

}  // namespace
