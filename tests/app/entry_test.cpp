// The entry point: where the middleware's configuration is taken from, and
// how the built program ends when start-up fails.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/middleware_config.h"
#include "capture.h"

namespace {

// Each test runs inside a fresh scratch directory, so a relative file name resolves there.
// OVRENDDS_CONFIG starts with a preset value, which lets a test tell "replaced" from "left alone".
class MiddlewareConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    unsetenv("ZOMLET_OVRENDDS_CONFIG");
    setenv("OVRENDDS_CONFIG", "/somewhere/else.yaml", 1);
  }
  // Leaves the scratch directory before dir_ is destroyed, which happens after TearDown; otherwise
  // the process would sit in a removed directory and the next getcwd would fail.
  void TearDown() override {
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    unsetenv("ZOMLET_OVRENDDS_CONFIG");
    unsetenv("OVRENDDS_CONFIG");
  }
  // Drops the function's result and reads back the environment, since that is where the choice
  // lands. An unset variable reads as an empty string.
  std::string chosen() {
    zomlet_set_middleware_config();
    const char* value = getenv("OVRENDDS_CONFIG");
    return value != nullptr ? value : "";
  }

  ScratchDir dir_;
  std::string cwd_;
};

const std::string kFallback = "/etc/davozori/dds-tools/zomlet/zomlet_ovrendds.yaml";

// The user set it and it points nowhere: an error, never a silent fall
// back to the installed file.
TEST_F(MiddlewareConfigTest, NamedFileThatDoesNotExistIsAnError) {
  setenv("ZOMLET_OVRENDDS_CONFIG", dir_.file("missing.yaml").c_str(), 1);
  EXPECT_EQ(zomlet_set_middleware_config(), nullptr);
  EXPECT_STREQ(getenv("OVRENDDS_CONFIG"), "/somewhere/else.yaml") << "left alone";
}

TEST_F(MiddlewareConfigTest, NamedFileThatExistsIsUsed) {
  dir_.write("mw.yaml", "{}\n");
  setenv("ZOMLET_OVRENDDS_CONFIG", dir_.file("mw.yaml").c_str(), 1);
  EXPECT_EQ(chosen(), dir_.file("mw.yaml"));
}

TEST_F(MiddlewareConfigTest, UnsetUsesTheRelativeDefaultNameWhenPresent) {
  dir_.write("zomlet_ovrendds.yaml", "{}\n");
  EXPECT_EQ(chosen(), "zomlet_ovrendds.yaml");
}

TEST_F(MiddlewareConfigTest, UnsetAndAbsentGivesTheFallbackReplacingAnyValue) {
  EXPECT_EQ(chosen(), kFallback);
}

// Runs the built program in a directory without zomlet.yaml.
TEST(EntryPoint, MissingConfigurationExitsWithStatusOne) {
  ScratchDir dir;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Both streams share one pipe, so the order of the two messages can be compared by their
    // offsets below.
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    // Codes 90 and 91 keep a failed chdir or exec apart from the expected status 1. _exit leaves
    // without running the exit handlers copied from the test process.
    if (chdir(dir.path().c_str()) != 0) _exit(90);
    unsetenv("ZOMLET_CONFIG");
    unsetenv("ZOMLET_OVRENDDS_CONFIG");
    execl(ZOMLET_EXE, ZOMLET_EXE, static_cast<char*>(nullptr));
    _exit(91);
  }
  // The parent must close its own write end, or read would never report end of file. Waiting comes
  // after reading, since a child facing a full pipe could not exit.
  close(pipe_fds[1]);
  std::string output;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  size_t config = output.find("Config Cannot read zomlet.yaml");
  size_t main_line = output.find("Main Cannot initialize monitor configuration");
  ASSERT_NE(config, std::string::npos) << output;
  ASSERT_NE(main_line, std::string::npos) << output;
  EXPECT_LT(config, main_line);
}

}  // namespace
