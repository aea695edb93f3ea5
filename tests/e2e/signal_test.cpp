// How zomlet and zomlet-ls end from outside. Stopped by SIGINT, SIGTERM or
// SIGHUP, as a terminal, a service manager or a closed session stops them,
// each runs its shutdown sequence and exits with status 0, and a plain
// Cyclone participant of the test sees the program's participant disposed
// at once. The programs run with a 60 s lease, far beyond every wait here,
// so only a deleted participant can satisfy the wait, never one whose lease
// ran out. An X server that goes away ends zomlet with a line that says so.
#include <dds/dds.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_domain.h"
#include "xvfb.h"

namespace {

struct Case {
  const char* name;
  bool window;  // zomlet (waits for its window first), else zomlet-ls
  int signal_number;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The built-in participant reader of a plain Cyclone participant.
class ParticipantObserver {
 public:
  explicit ParticipantObserver(int domain) {
    participant_ = dds_create_participant(static_cast<dds_domainid_t>(domain), nullptr, nullptr);
    if (participant_ > 0) reader_ = dds_create_reader(participant_, DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, nullptr, nullptr);
  }
  ~ParticipantObserver() {
    if (participant_ > 0) dds_delete(participant_);
  }
  bool ok() const { return reader_ > 0; }

  // Takes what arrived: notes the instance of the participant whose __Pid is
  // pid, and whether that instance has been disposed.
  void poll(pid_t pid) {
    void* samples[16] = {};
    dds_sample_info_t infos[16];
    const dds_return_t n = dds_take(reader_, samples, infos, 16, 16);
    for (dds_return_t i = 0; i < n; ++i) {
      if (infos[i].valid_data && instance_ == 0) {
        const auto* sample = static_cast<const dds_builtintopic_participant_t*>(samples[i]);
        char* value = nullptr;
        if (dds_qget_prop(sample->qos, "__Pid", &value) && std::to_string(pid) == value)
          instance_ = infos[i].instance_handle;
        dds_free(value);
      }
      if (instance_ != 0 && infos[i].instance_handle == instance_ &&
          infos[i].instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE)
        disposed_ = true;
    }
    if (n > 0) dds_return_loan(reader_, samples, n);
  }
  bool seen() const { return instance_ != 0; }
  bool disposed() const { return disposed_; }

 private:
  dds_entity_t participant_ = 0;
  dds_entity_t reader_ = 0;
  dds_instance_handle_t instance_ = 0;
  bool disposed_ = false;
};

class StopSignalTest : public testing::TestWithParam<Case> {};

TEST_P(StopSignalTest, RunsTheShutdownAndExitsWithZero) {
  const Case& c = GetParam();
  e2e::E2eDomain domain;
  std::string middleware = read_file(e2e::source_file("config/zomlet_ovrendds.yaml"));
  const std::string lease = "# lease_duration: 10";
  ASSERT_NE(middleware.find(lease), std::string::npos);
  middleware.replace(middleware.find(lease), lease.size(), "lease_duration: 60");
  ScratchDir dir;
  dir.write("zomlet_ovrendds.yaml", middleware);
  setenv("ZOMLET_OVRENDDS_CONFIG", dir.file("zomlet_ovrendds.yaml").c_str(), 1);

  ParticipantObserver observer(domain.domain());
  ASSERT_TRUE(observer.ok());
  zomlet_test::ChildProcess program;
  if (c.window)
    ASSERT_TRUE(program.start(zomlet_test::built_program("app/zomlet"), {}));
  else
    ASSERT_TRUE(program.start(zomlet_test::built_program("tools/zomlet-ls/zomlet-ls"), {"--wait", "600"}));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return observer.poll(program.pid()), observer.seen(); }))
      << "the program's participant was discovered";
  if (c.window) {
    std::string found;
    ASSERT_EQ(e2e::run_command("timeout 30 xdotool search --sync --onlyvisible --name '^OvrenDDS Monitor 2\\.0$'",
                               &found),
              0)
        << "the window is up, so the signal meets the main loop";
  }

  program.kill_now(c.signal_number);
  // zomlet-ls lists what it heard so far, ending with its summary line.
  std::vector<std::string> lines;
  std::string line;
  while (program.read_line(&line)) lines.push_back(line);
  int status = -1;
  ASSERT_TRUE(program.wait_exit(&status));
  EXPECT_EQ(status, 0);
  if (!c.window) {
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" participants, "), std::string::npos) << lines.back();
  }
  EXPECT_TRUE(zomlet_test::wait_until([&] { return observer.poll(program.pid()), observer.disposed(); }))
      << "disposed, not left to its lease";
  EXPECT_EQ(domain.logged_errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, StopSignalTest,
                         testing::Values(Case{"ZomletSigint", true, SIGINT}, Case{"ZomletSigterm", true, SIGTERM},
                                         Case{"ZomletSighup", true, SIGHUP}, Case{"LsSigint", false, SIGINT},
                                         Case{"LsSigterm", false, SIGTERM}, Case{"LsSighup", false, SIGHUP}),
                         case_name);

// The X server going away ends zomlet with status 1 and one line in its
// log that says so.
TEST(DisplayLoss, LogsOneLineAndEndsWithStatusOne) {
  e2e::E2eDomain domain;
  const std::string own_display = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  const std::string display = ":" + std::to_string(server.display());
  zomlet_test::ChildProcess zomlet;
  const bool started = zomlet.start(zomlet_test::built_program("app/zomlet"), {});
  setenv("DISPLAY", own_display.c_str(), 1);
  ASSERT_TRUE(started);
  std::string found;
  ASSERT_EQ(e2e::run_command("DISPLAY=" + display +
                                 " timeout 30 xdotool search --sync --onlyvisible --name '^OvrenDDS Monitor 2\\.0$'",
                             &found),
            0);

  server.stop();
  int status = -1;
  ASSERT_TRUE(zomlet.wait_exit(&status));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(domain.logged_errors().size(), 1u);
  for (const std::string& line : domain.logged_errors())
    EXPECT_NE(line.find("Main Lost the connection to the X display " + display), std::string::npos) << line;
}

}  // namespace
