// The monitor on a network of hosts: five hosts each run zomlet-demo (and
// the plain Cyclone application it starts), a sixth runs zomlet-ls, all on
// the installed middleware file; the listing must hold every participant
// and endpoint of every host, each participant with the host it is on.
// Once with the installed file as it is (Cyclone's interface choice and
// multicast discovery), once unicast as README says (allow_multicast false,
// the hosts as peers, participant_index auto).
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "testbed.h"

namespace {

using net_test::Testbed;

constexpr int kDemoHosts = 5;
constexpr int kMonitorHost = kDemoHosts + 1;

// What one zomlet-demo lists: its participants' labels and their endpoints
// as "<label> <kind> <topic> <type>".
const std::vector<std::string> kDemoEndpoints = {
    "Participant (/blinker) W demo/blinker Demo::Reading",
    "Participant (/heartbeat) W demo/heartbeat Demo::Reading",
    "Participant (/listener) R demo/heartbeat Demo::Reading",
    "Participant (/listener) R rt/chatter std_msgs::msg::dds_::String_",
    "Participant (/logger) R demo/reading Demo::Reading",
    "Participant (/rosout) W rt/rosout rcl_interfaces::msg::dds_::Log_",
    "Participant (/sensor) W demo/reading Demo::Reading",
    "Participant (/status_code) W demo/status Demo::Status",
    "Participant (/status_text) W demo/status Demo::Status",
    "Participant (/talker) W rt/chatter std_msgs::msg::dds_::String_",
    "Participant R plain/temperature PlainApp::Temperature",
    "Participant W plain/humidity PlainApp::Humidity",
    "Participant W plain/temperature PlainApp::Temperature",
};
constexpr size_t kDemoParticipants = 10;

std::string text(const YAML::Node& node) { return node && !node.IsNull() ? node.as<std::string>() : ""; }

// What the listing lacks for the hosts (empty: nothing). Every participant
// must be alive and on one of the demo hosts, announcing that host's
// address, and Cyclone's multicast address exactly when multicast is on.
std::string listing_gaps(const YAML::Node& listing, bool multicast) {
  std::map<std::string, std::vector<std::string>> endpoints;  // by host
  std::map<std::string, std::set<std::string>> participants;
  std::ostringstream gaps;
  for (const YAML::Node& p : listing["participants"]) {
    const std::string host = text(p["identity"]["host"]);
    const std::string label = text(p["label"]);
    participants[host].insert(text(p["entity_id"]));
    if (!p["alive"].as<bool>()) gaps << label << " on " << host << " is not alive\n";
    const std::string addresses = text(p["identity"]["addresses"]);
    for (int n = 1; n <= kDemoHosts; ++n)
      if (host == Testbed::host_name(n) && addresses.find("/" + Testbed::address(n) + ":") == std::string::npos)
        gaps << label << " on " << host << " announces " << addresses << "\n";
    if ((addresses.find("/239.255.0.1:") != std::string::npos) != multicast)
      gaps << label << " on " << host << " announces " << addresses << "\n";
    for (const char* kind : {"writers", "readers"})
      for (const YAML::Node& e : p[kind])
        endpoints[host].push_back(label + (kind[0] == 'w' ? " W " : " R ") + text(e["topic"]) + " " +
                                  text(e["type"]));
  }
  for (int n = 1; n <= kDemoHosts; ++n) {
    const std::string host = Testbed::host_name(n);
    std::vector<std::string> seen = endpoints[host];
    std::sort(seen.begin(), seen.end());
    if (seen != kDemoEndpoints) gaps << host << ": " << seen.size() << " of " << kDemoEndpoints.size() << " endpoints\n";
    if (participants[host].size() != kDemoParticipants)
      gaps << host << ": " << participants[host].size() << " of " << kDemoParticipants << " participants\n";
    participants.erase(host);
  }
  for (const auto& [host, ids] : participants)
    gaps << ids.size() << " participants on an unexpected host \"" << host << "\"\n";
  return gaps.str();
}

struct Network {
  const char* name;
  const char* why;
  bool multicast;
  // Appended to the installed middleware file.
  std::string middleware_extra;
  // CYCLONEDDS_URI of the plain Cyclone application; empty: Cyclone's defaults.
  std::string plain_cyclone;
};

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
  const std::string source = getenv("ZOMLET_SOURCE_DIR") != nullptr ? getenv("ZOMLET_SOURCE_DIR") : ".";
  dir.write("zomlet_ovrendds.yaml", read_file(source + "/config/install/zomlet_ovrendds.yaml") +
                                        "\n" + network.middleware_extra);
  const std::string middleware = dir.file("zomlet_ovrendds.yaml");
  const std::vector<std::string> clean = {"-CYCLONEDDS_URI", "-FASTRTPS_DEFAULT_PROFILES_FILE",
                                          "-FASTDDS_DEFAULT_PROFILES_FILE", "-OVRENDDS_CONFIG",
                                          "-ZOMLET_OVRENDDS_CONFIG", "-ZOMLET_CONFIG"};

  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> demos;
  for (int n = 1; n <= kDemoHosts; ++n) {
    std::vector<std::string> env = clean;
    env.push_back("OVRENDDS_CONFIG=" + middleware);
    if (!network.plain_cyclone.empty()) env.push_back("CYCLONEDDS_URI=" + network.plain_cyclone);
    demos.push_back(bed.start(n, env, zomlet_test::built_program("tools/zomlet-demo/zomlet-demo"), {},
                              dir.file("demo" + std::to_string(n) + ".log")));
    ASSERT_NE(demos.back(), nullptr) << "host " << n;
  }

  std::vector<std::string> ls_env = clean;
  ls_env.push_back("ZOMLET_CONFIG=" + source + "/config/zomlet.yaml");
  ls_env.push_back("ZOMLET_OVRENDDS_CONFIG=" + middleware);
  std::string output, gaps;
  const bool complete = zomlet_test::wait_until(
      [&] {
        output.clear();
        const int status = bed.run(kMonitorHost, ls_env, zomlet_test::built_program("tools/zomlet-ls/zomlet-ls"),
                                   {"--wait", "3", "--json"}, &output);
        YAML::Node listing;
        try {
          listing = YAML::Load(output);
        } catch (const YAML::Exception& e) {
          gaps = "zomlet-ls exited with " + std::to_string(status) + " and printed no JSON: " + e.what();
          return false;
        }
        gaps = listing_gaps(listing, network.multicast);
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
