// The window on one host facing three others: zomlet-demo on hosts 1 to 3,
// publishing its monitoring data, and zomlet's window in the test process
// on host 4 (the test's Xvfb; the process enters host 4's network namespace
// before zomlet starts), on the installed middleware file. Every host's
// participants have their rows, and a person who selects each host's
// talker sees that host in the detail panel; a screenshot of each
// (net-window-host<n>.png beside the test).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "demo_hosts.h"
#include "person.h"
#include "window_view.h"
#include "zomlet_session.h"

// A namespace of its own: the test programs are compiled in unity batches.
namespace net_window_test {
namespace {

using namespace net_test;

constexpr int kWindowDemoHosts = 3;
constexpr int kWindowHost = kWindowDemoHosts + 1;
constexpr size_t kParticipantsPerHost = 10;
const char kTalker[] = "Participant (/talker)";

std::string field(const YAML::Node& node) { return node && !node.IsNull() ? node.as<std::string>() : ""; }

// The talker's EntityId on each demo host, from a whole listing on the
// window's host; empty until one is whole.
std::map<int, std::string> talkers(Testbed* bed, const std::string& middleware, std::string* gaps) {
  std::string output;
  const int status = run_ls(bed, kWindowHost, middleware, 3, &output);
  *gaps = output_gaps(status, output, kWindowDemoHosts, true);
  std::map<int, std::string> ids;
  if (!gaps->empty()) return ids;
  for (const YAML::Node& p : YAML::Load(output)["participants"])
    for (int n = 1; n <= kWindowDemoHosts; ++n)
      if (field(p["label"]) == kTalker && field(p["identity"]["host"]) == Testbed::host_name(n))
        ids[n] = field(p["entity_id"]);
  return ids;
}

TEST(NetWindow, EachHostsParticipantsHaveTheirRowsAndTheDetailPanelNamesTheirHost) {
  Testbed bed(kWindowHost);
  if (!bed.ok()) GTEST_SKIP() << "no test hosts here: " << bed.error();
  ScratchDir dir;
  const std::string middleware = middleware_file(dir, "zomlet_ovrendds.yaml", "");
  const std::string publishing = publishing_middleware_file(dir, "demo.yaml");
  ASSERT_NE(publishing, "");
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> demos;
  ASSERT_TRUE(start_demos(&bed, kWindowDemoHosts, publishing, "", dir, &demos));
  std::map<int, std::string> ids;
  std::string gaps;
  ASSERT_TRUE(zomlet_test::wait_until(
      [&] {
        ids = talkers(&bed, middleware, &gaps);
        return ids.size() == kWindowDemoHosts;
      },
      std::chrono::seconds(60)))
      << gaps;

  // zomlet on the window's host, on the installed file and the shipped
  // program configuration.
  for (const char* name : {"CYCLONEDDS_URI", "FASTRTPS_DEFAULT_PROFILES_FILE", "OVRENDDS_CONFIG"}) unsetenv(name);
  setenv("ZOMLET_CONFIG", (source_dir() + "/config/zomlet.yaml").c_str(), 1);
  setenv("ZOMLET_OVRENDDS_CONFIG", middleware.c_str(), 1);
  setenv("ZOMLET_STYLE", (source_dir() + "/config/style.css").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  InHost in_window_host(bed, kWindowHost);
  ASSERT_TRUE(in_window_host.ok());
  {
    e2e::ZomletSession session;  // shut down before the guard takes the process home
    std::string error;
    ASSERT_TRUE(session.start(&error)) << error;
    e2e::Person person(&session, ".");
    session.run(
        [&] {
          if (!person.find_window()) return;
          // Every host's participants have their rows.
          EXPECT_TRUE(session.wait_gtk(
              [&] {
                size_t participants = 0;
                for (const e2e::DisplayedRow& row : e2e::displayed_rows(person.builder()))
                  participants += row.depth == 0 ? 1 : 0;
                return participants >= kWindowDemoHosts * kParticipantsPerHost;
              },
              std::chrono::seconds(30)))
              << "not every host's participants have their rows";
          for (const auto& [n, id] : ids) {
            const std::string host = Testbed::host_name(n);
            EXPECT_TRUE(person.select(id)) << host << "'s talker " << id;
            std::string detail;
            EXPECT_TRUE(session.wait_gtk(
                [&] {
                  detail = e2e::detail_rows(person.builder());
                  return detail.find("host = " + host + "\n") != std::string::npos &&
                         detail.find("/" + Testbed::address(n) + ":") != std::string::npos;
                },
                std::chrono::seconds(10)))
                << host << "'s talker: the detail panel shows\n"
                << detail;
            EXPECT_TRUE(person.screenshot("net-window-" + host).ok());
          }
        },
        std::chrono::seconds(120));
  }
}

}  // namespace
}  // namespace net_window_test
