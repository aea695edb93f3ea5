// ./scripts/run as a child of the test, on the display named by DISPLAY and
// with the environment of this process (an E2eDomain points it at the
// test's domain), and the processes it leaves on the machine.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/dds_env.h"

namespace e2e {

// The running zomlet-demo and zomlet-demo-plain processes on domain, found
// in the machine's process list by their command lines (the domain is the
// test's own, so they can only be started by the test).
std::vector<pid_t> demo_processes(int domain);
// The parent of a process; -1 when it is gone.
pid_t parent_of(pid_t pid);

class ScriptRun {
 public:
  // Starts scripts/run of the source tree with args on the build tree of
  // the test (ZOMLET_BUILD_DIR). False when it cannot be started.
  bool start(const std::vector<std::string>& args);
  // Waits for the zomlet window (the script's child's) to be shown; its X id
  // in *window. False after the bound.
  bool find_window(unsigned long* window);
  // Waits for the demo's start line on the script's output (the demo's
  // domain in it).
  bool demo_started(int domain);
  // The zomlet the script started; -1 when there is none.
  pid_t zomlet_pid() const;
  // Time since start.
  std::chrono::milliseconds elapsed() const;
  zomlet_test::ChildProcess& process() { return script_; }

 private:
  zomlet_test::ChildProcess script_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace e2e
