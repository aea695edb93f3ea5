// zomlet-ls as a program on a real domain: its configuration, its exit
// status and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "dds_support.h"
#include "support.h"
#include "support/dds_env.h"

namespace {

struct LsRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

class LsProcessTest : public MonitorDdsTest {
 protected:
  void SetUp() override {
    MonitorDdsTest::SetUp();
    std::string yaml = read_file(std::string(getenv("ZOMLET_SOURCE_DIR")) + "/config/zomlet.yaml");
    const std::string key = "domain_id: 0";
    yaml.replace(yaml.find(key), key.size(), "domain_id: " + std::to_string(domain_));
    dir_.write("zomlet.yaml", yaml);
  }
  // Runs zomlet-ls with zomlet's two configuration variables.
  LsRun ls(const std::string& args) {
    const std::string command = "ZOMLET_CONFIG='" + dir_.file("zomlet.yaml") + "' ZOMLET_OVRENDDS_CONFIG='" +
                                config_path_ + "' '" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") +
                                "' " + args + " 2>&1";
    LsRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  ScratchDir dir_;
};

class LsWithoutMonitoringTest : public LsProcessTest {
 protected:
  std::string extra_yaml() const override { return "monitoring:\n  subscribe: false\n"; }
};

TEST_F(LsWithoutMonitoringTest, StartUpFailureExitsOneWithTheReason) {
  const LsRun run = ls("--wait 0 --check");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Monitor Cannot get monitoring datareaders. Please check monitoring subscription is enabled"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("zomlet-ls: cannot join the domain"), std::string::npos) << run.output;
}

TEST_F(LsWithoutMonitoringTest, HelpAndBadArgumentsNeedNoDomain) {
  const LsRun help = ls("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: zomlet-ls", 0), 0u) << help.output;
  const LsRun bad = ls("--wait soon");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("--wait needs a number"), std::string::npos) << bad.output;
  const LsRun domain = ls("--domain 231 --check");
  EXPECT_EQ(domain.status, 2) << "a bad domain is a bad argument, never a conflict or a start-up failure";
  EXPECT_NE(domain.output.find("'231'"), std::string::npos) << domain.output;
}

}  // namespace
