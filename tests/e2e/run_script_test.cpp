// ./scripts/run as a newcomer types it, on the test's Xvfb and the test's
// own domain (the E2eDomain's program configuration names it; the script
// starts the demo where zomlet looks, on the shipped loopback files): the
// demo's participants fill the window within 5 s, and the demo's processes
// end with the window, with a signal to the script, and when zomlet crashes
// or fails to start. With --no-demo or ZOMLET_NO_DEMO=1 it starts none.
#include <gtest/gtest.h>
#include <signal.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "e2e_domain.h"
#include "foreign_window.h"
#include "person.h"
#include "script_run.h"
#include "window_close.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What zomlet-ls lists of the demo that is always there (the blinker comes
// and goes): its named participants, as the window labels them, and the
// plain application, by a topic of its own (its label, "Participant", is
// also zomlet's).
const std::set<std::string> kDemoParticipants = {
    "Participant (/talker)",    "Participant (/listener)",    "Participant (/sensor)",
    "Participant (/logger)",    "Participant (/status_text)", "Participant (/status_code)",
    "Participant (/heartbeat)", "Participant (/rosout)",      "writer of plain/temperature"};

// Every test here runs the script on the shipped demo files, without a
// choice left over from the caller's environment.
class E2eRunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZOMLET_NO_DEMO");
    unsetenv("ZOMLET_DEMO_OVRENDDS_CONFIG");
  }
  // What a failed check left running would hold CTest's output pipe open.
  void TearDown() override {
    for (pid_t pid : e2e::demo_processes(domain_.domain())) kill(pid, SIGKILL);
  }
  e2e::E2eDomain domain_;
};

bool screenshot(unsigned long window, const std::string& path) {
  return e2e::run_command("import -window " + std::to_string(window) + " " + path) == 0;
}

// The labels of the participants zomlet-ls lists on the test's domain, and
// "writer of <topic>" for each topic they write.
std::set<std::string> listed_participants() {
  std::string output;
  e2e::run_command("'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "' --wait 2 --json", &output);
  std::set<std::string> listed;
  try {
    for (const YAML::Node& p : YAML::Load(output)["participants"]) {
      listed.insert(p["label"].as<std::string>());
      for (const YAML::Node& w : p["writers"]) listed.insert("writer of " + w["topic"].as<std::string>());
    }
  } catch (const YAML::Exception&) {
  }
  return listed;
}

// Closes the window as a window manager does and waits for the script.
int close_and_wait(e2e::ScriptRun* run, unsigned long window) {
  int status = -1;
  EXPECT_TRUE(e2e::ask_window_to_close(window));
  EXPECT_TRUE(run->process().wait_exit(&status, seconds(30)));
  return status;
}

e2e::Screenshot capture(unsigned long window) { return e2e::Screenshot(e2e::capture_foreign_window(window)); }

// A drawn window is light with some text: until its first frame, the
// window of a program started with no window manager reads black.
bool drawn(const e2e::Screenshot& shot) {
  if (!shot.ok()) return false;
  const int dark = shot.dark_pixels({0, 0, shot.width(), shot.height()});
  return dark > 0 && dark < shot.width() * shot.height() / 20;
}

// The window of zomlet on a domain with nothing on it, drawn, and the same
// in two captures in a row (not caught while a frame is copied in).
e2e::Screenshot empty_window() {
  e2e::ScriptRun run;
  unsigned long window = 0;
  if (!run.start({"--no-demo"}) || !run.find_window(&window)) return e2e::Screenshot(nullptr);
  e2e::Screenshot empty(nullptr);
  const bool settled = zomlet_test::wait_until([&] {
    empty = capture(window);
    const e2e::Screenshot again = capture(window);
    return drawn(empty) && again.ok() && again.same(empty, {0, 0, empty.width(), empty.height()});
  });
  screenshot(window, "run-script-empty.png");
  return close_and_wait(&run, window) == 0 && settled ? empty : e2e::Screenshot(nullptr);
}

// Lines of text in `now` that the empty window does not have: runs of pixel
// rows with dark pixels where the empty window has none. The tree's rows
// and the Problems page's are such lines; the first refresh resizes the
// columns, which moves header text only sideways.
int new_text_lines(const e2e::Screenshot& now, const e2e::Screenshot& empty) {
  int lines = 0;
  bool in_line = false;
  for (int y = 0; y < now.height(); ++y) {
    const e2e::Box row{0, y, now.width(), 1};
    const bool text = now.dark_pixels(row) > 0 && empty.dark_pixels(row) == 0;
    if (text && !in_line) ++lines;
    in_line = text;
  }
  return lines;
}

TEST_F(E2eRunScript, ShowsTheDemoWithinFiveSecondsAndStopsItWithTheWindow) {
  const e2e::Screenshot empty = empty_window();
  ASSERT_TRUE(empty.ok()) << "an empty window to compare with";

  e2e::ScriptRun run;
  ASSERT_TRUE(run.start({}));
  ASSERT_TRUE(run.demo_started(domain_.domain())) << "the demo joins zomlet's domain";
  unsigned long window = 0;
  ASSERT_TRUE(run.find_window(&window));
  const milliseconds mapped = run.elapsed();
  // At least as many new lines as the demo has participants that stay (its
  // rows are named below).
  const int participants = static_cast<int>(kDemoParticipants.size());
  int lines = 0;
  e2e::Screenshot now(nullptr);
  const bool filled = zomlet_test::wait_until(
      [&] {
        now = capture(window);
        if (!drawn(now) || now.width() != empty.width() || now.height() != empty.height()) return false;
        lines = new_text_lines(now, empty);
        return lines >= participants;
      },
      seconds(60));
  const milliseconds shown = run.elapsed();
  EXPECT_TRUE(screenshot(window, "run-script-demo.png"));
  ASSERT_TRUE(filled) << lines << " lines of rows; window " << now.width() << "x" << now.height() << ", empty "
                      << empty.width() << "x" << empty.height();
  std::printf("window shown after %lld ms, %d lines of rows after %lld ms\n", static_cast<long long>(mapped.count()),
              lines, static_cast<long long>(shown.count()));
  RecordProperty("rows_shown_ms", static_cast<int>(shown.count()));
  EXPECT_LE(shown, seconds(5)) << "from ./scripts/run to the demo's rows in the window";

  // The rows are the demo's, on the domain the window watches.
  std::set<std::string> listed;
  for (int attempt = 0; attempt < 3; ++attempt) {
    listed = listed_participants();
    if (std::includes(listed.begin(), listed.end(), kDemoParticipants.begin(), kDemoParticipants.end())) break;
  }
  for (const std::string& label : kDemoParticipants) EXPECT_EQ(listed.count(label), 1u) << label;

  // The demo and its plain application, the script's own.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return e2e::demo_processes(domain_.domain()).size() == 2; }));
  for (pid_t pid : e2e::demo_processes(domain_.domain())) {
    const pid_t parent = e2e::parent_of(pid);
    EXPECT_TRUE(parent == run.process().pid() || e2e::parent_of(parent) == run.process().pid());
  }

  EXPECT_EQ(close_and_wait(&run, window), 0);
  EXPECT_EQ(e2e::demo_processes(domain_.domain()), std::vector<pid_t>{}) << "nothing left behind";
  EXPECT_EQ(domain_.logged_errors(), std::vector<std::string>{});
}

TEST_F(E2eRunScript, WatchesTheDomainAloneWithoutTheDemo) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    bool variable;
  };
  const Case cases[] = {
      {"--no-demo", {"--no-demo"}, false},
      {"ZOMLET_NO_DEMO=1", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.variable) setenv("ZOMLET_NO_DEMO", "1", 1);
    e2e::ScriptRun run;
    ASSERT_TRUE(run.start(c.args));
    unsigned long window = 0;
    ASSERT_TRUE(run.find_window(&window));
    // The script starts the demo before zomlet: it would be running by now.
    EXPECT_EQ(e2e::demo_processes(domain_.domain()), std::vector<pid_t>{});
    EXPECT_EQ(close_and_wait(&run, window), 0);
    unsetenv("ZOMLET_NO_DEMO");
  }
}

TEST_F(E2eRunScript, StopsTheDemoHoweverZomletEnds) {
  enum class Fault { ZomletCrashes, ScriptTerminated, CtrlC, ZomletCannotStart };
  struct Case {
    const char* what;
    Fault fault;
    int status;  // the script's
  };
  const Case cases[] = {
      {"zomlet killed by SIGSEGV: the script ends with its status", Fault::ZomletCrashes, 128 + SIGSEGV},
      {"SIGTERM to the script", Fault::ScriptTerminated, 128 + SIGTERM},
      {"SIGINT to the script, as Ctrl-C sends it", Fault::CtrlC, 128 + SIGINT},
      {"no style sheet: zomlet exits with 1 at start-up", Fault::ZomletCannotStart, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string style = std::getenv("ZOMLET_STYLE");
    if (c.fault == Fault::ZomletCannotStart) setenv("ZOMLET_STYLE", domain_.file("missing.css").c_str(), 1);
    e2e::ScriptRun run;
    ASSERT_TRUE(run.start({}));
    // A zomlet that cannot start may end before the demo is up: the script
    // stops the demo wherever it is in its start.
    if (c.fault != Fault::ZomletCannotStart) {
      ASSERT_TRUE(run.demo_started(domain_.domain()));
      unsigned long window = 0;
      ASSERT_TRUE(run.find_window(&window));
      ASSERT_TRUE(zomlet_test::wait_until([&] { return e2e::demo_processes(domain_.domain()).size() == 2; }));
    }
    switch (c.fault) {
      case Fault::ZomletCrashes: {
        const pid_t zomlet = run.zomlet_pid();
        ASSERT_GT(zomlet, 0);
        ASSERT_EQ(kill(zomlet, SIGSEGV), 0);
        break;
      }
      case Fault::ScriptTerminated:
        run.process().kill_now(SIGTERM);
        break;
      case Fault::CtrlC:
        run.process().kill_now(SIGINT);
        break;
      case Fault::ZomletCannotStart:
        break;
    }
    int status = -1;
    ASSERT_TRUE(run.process().wait_exit(&status, seconds(30)));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(e2e::demo_processes(domain_.domain()), std::vector<pid_t>{}) << "nothing left behind";
    setenv("ZOMLET_STYLE", style.c_str(), 1);
  }
}

}  // namespace
