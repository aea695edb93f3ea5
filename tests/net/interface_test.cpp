// The interface choice on a host with two links: one to the bridge, one
// dead-ended (a veth pair within the host). Two hosts run zomlet-demo on
// the installed file; zomlet-ls on the third names an interface under
// network/interfaces, by name or by address: the bridge link finds every
// participant, the dead end none, and a name the host does not have stops
// start-up with the message README quotes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "demo_hosts.h"

namespace {

using namespace net_test;

constexpr int kDeadEndDemoHosts = 2;
constexpr int kDeadEndMonitorHost = kDeadEndDemoHosts + 1;

TEST(NetInterface, TheNamedLinkIsTheOneUsedAndAnUnknownNameStopsStartUp) {
  Testbed bed(kDeadEndMonitorHost);
  if (!bed.ok()) GTEST_SKIP() << "no test hosts here: " << bed.error();
  std::string why;
  ASSERT_TRUE(bed.ip({"-n", bed.host_namespace(kDeadEndMonitorHost), "link", "add", "dead0", "type", "veth", "peer", "name",
                      "dead1"},
                     &why) &&
              bed.ip({"-n", bed.host_namespace(kDeadEndMonitorHost), "addr", "add", "10.78.0.1/24", "dev", "dead0"}, &why) &&
              bed.ip({"-n", bed.host_namespace(kDeadEndMonitorHost), "link", "set", "dead0", "up"}, &why) &&
              bed.ip({"-n", bed.host_namespace(kDeadEndMonitorHost), "link", "set", "dead1", "up"}, &why))
      << why;
  ScratchDir dir;
  const std::string demo_middleware = middleware_file(dir, "demo.yaml", "");
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> demos;
  ASSERT_TRUE(start_demos(&bed, kDeadEndDemoHosts, demo_middleware, "", dir, &demos));

  // The bridge link, by name and by address: every participant.
  const std::string by_address = Testbed::address(kDeadEndMonitorHost);
  for (const std::string& named : {std::string("eth0"), by_address}) {
    const std::string middleware = middleware_file(dir, "ls.yaml", "network:\n  interfaces: [" + named + "]\n");
    std::string gaps;
    EXPECT_TRUE(zomlet_test::wait_until(
        [&] {
          std::string output;
          const int status = run_ls(&bed, kDeadEndMonitorHost, middleware, 3, &output);
          gaps = output_gaps(status, output, kDeadEndDemoHosts, true);
          return gaps.empty();
        },
        std::chrono::seconds(60)))
        << "interfaces: [" << named << "]\n" << gaps;
  }

  // The dead end: nobody, over the same listening time that sufficed above.
  {
    const std::string middleware = middleware_file(dir, "ls.yaml", "network:\n  interfaces: [dead0]\n");
    std::string output;
    EXPECT_EQ(run_ls(&bed, kDeadEndMonitorHost, middleware, 3, &output), 0);
    EXPECT_EQ(participants_per_host(output), "none") << output;
  }

  // A name the host does not have.
  {
    const std::string middleware = middleware_file(dir, "ls.yaml", "network:\n  interfaces: [nosuch0]\n");
    std::string output, errors;
    EXPECT_EQ(run_ls(&bed, kDeadEndMonitorHost, middleware, 3, &output, &errors), 1);
    for (const std::string& message : {std::string("nosuch0: does not match an available interface."),
                                       "cannot configure domain 0 from " + middleware + ": Error",
                                       std::string("Monitor Cannot create DomainParticipant")})
      EXPECT_NE(errors.find(message), std::string::npos) << message << "\nnot in:\n" << errors;
  }
}

}  // namespace
