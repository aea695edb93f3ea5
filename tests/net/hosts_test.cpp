// The monitor on a network of hosts: five hosts each run zomlet-demo (and
// the plain Cyclone application it starts), a sixth runs zomlet-ls, all on
// the installed middleware file; the listing must hold every participant
// and endpoint of every host, each participant with the host it is on.
// Once with the installed file as it is (Cyclone's interface choice and
// multicast discovery), once unicast as README says (allow_multicast false,
// the hosts as peers, participant_index auto).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "demo_hosts.h"

namespace {

using namespace net_test;

constexpr int kDemoHosts = 5;
constexpr int kMonitorHost = kDemoHosts + 1;

struct Network {
  const char* name;
  const char* why;
  bool multicast;
  // Appended to the installed middleware file.
  std::string middleware_extra;
  // CYCLONEDDS_URI of the plain Cyclone application; empty: Cyclone's defaults.
  std::string plain_cyclone;
};

// Names the case in test listings (instead of its bytes).
void PrintTo(const Network& network, std::ostream* out) { *out << network.name; }

std::string peers_list() {
  std::string list;
  for (int n = 1; n <= kMonitorHost; ++n) list += (n == 1 ? "" : ", ") + Testbed::address(n);
  return list;
}

std::string unicast_cyclone() {
  std::string peers;
  for (int n = 1; n <= kMonitorHost; ++n) peers += "<Peer address=\"" + Testbed::address(n) + "\"/>";
  return "<General><AllowMulticast>false</AllowMulticast></General>"
         "<Discovery><ParticipantIndex>auto</ParticipantIndex><Peers>" + peers + "</Peers></Discovery>";
}

class NetHosts : public ::testing::TestWithParam<Network> {};

TEST_P(NetHosts, EveryParticipantAndEndpointIsListedWithItsHost) {
  const Network& network = GetParam();
  Testbed bed(kMonitorHost);
  if (!bed.ok()) GTEST_SKIP() << "no test hosts here: " << bed.error();
  ScratchDir dir;
  const std::string middleware = middleware_file(dir, "zomlet_ovrendds.yaml", network.middleware_extra);
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> demos;
  ASSERT_TRUE(start_demos(&bed, kDemoHosts, middleware, network.plain_cyclone, dir, &demos));

  std::string gaps;
  const bool complete = zomlet_test::wait_until(
      [&] {
        std::string output;
        const int status = run_ls(&bed, kMonitorHost, middleware, 3, &output);
        gaps = output_gaps(status, output, kDemoHosts, network.multicast);
        return gaps.empty();
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(complete) << network.why << ":\n" << gaps << "demo log of host 1:\n"
                        << read_file(dir.file("demo1.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, NetHosts,
    ::testing::Values(Network{"Multicast", "multicast, the installed file as it is", true, "", ""},
                      Network{"Unicast", "unicast: no multicast, the hosts as peers, participant_index auto", false,
                              "network:\n  allow_multicast: false\n  peers: [" + peers_list() + "]\n",
                              unicast_cyclone()}),
    [](const ::testing::TestParamInfo<Network>& param) { return std::string(param.param.name); });

}  // namespace
