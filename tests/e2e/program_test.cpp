// The zomlet program itself, as a user starts it: under X (the test's own
// Xvfb), facing the demo domain and the Fast DDS peer. Its window appears
// under its title and belongs to the program, fills with the domain, and
// closing it as a window manager's close button does ends the program with
// status 0 and an empty error log.
#include <gtest/gtest.h>

#include <string>

#include "e2e_domain.h"
#include "person.h"
#include "window_close.h"

namespace {

bool run(const std::string& command, std::string* output) { return e2e::run_command(command, output) == 0; }

TEST(E2eProgram, OpensItsWindowOnTheDomainAndExitsWithZeroWhenClosed) {
  e2e::E2eDomain domain;
  ASSERT_TRUE(domain.start_demo());
  ASSERT_TRUE(domain.start_fastdds_peer());
  zomlet_test::ChildProcess zomlet;
  ASSERT_TRUE(zomlet.start(zomlet_test::built_program("app/zomlet"), {}));

  std::string found;
  ASSERT_TRUE(run("timeout 30 xdotool search --sync --onlyvisible --name '^OvrenDDS Monitor 2\\.0$'", &found));
  const std::string window = found.substr(0, found.find('\n'));
  std::string pid;
  ASSERT_TRUE(run("xdotool getwindowpid " + window, &pid));
  EXPECT_EQ(std::stoi(pid), zomlet.pid()) << "the window is the program's";

  std::string ignored;
  ASSERT_TRUE(run("import -window " + window + " program-start.png", &ignored));
  const e2e::Screenshot start("program-start.png");
  ASSERT_TRUE(start.ok());
  const e2e::Box whole{0, 0, start.width(), start.height()};
  // The domain fills the tree within a few refreshes: looked at until it has.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    if (!run("import -window " + window + " program-running.png", &ignored)) return false;
    const e2e::Screenshot now("program-running.png");
    return now.ok() && !now.same(start, whole);
  })) << "rows arrived";
  const e2e::Screenshot running("program-running.png");
  ASSERT_TRUE(running.ok());
  EXPECT_GE(running.width(), 1024);
  EXPECT_GE(running.height(), 768);
  EXPECT_GT(running.colours(whole), 16);

  ASSERT_TRUE(e2e::ask_window_to_close(std::stoul(window)));
  int status = -1;
  ASSERT_TRUE(zomlet.wait_exit(&status, std::chrono::seconds(20)));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(domain.logged_errors(), std::vector<std::string>{});
}

}  // namespace
