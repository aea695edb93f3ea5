// Test support for DDS tests: each test on a domain of its own, a loopback
// middleware configuration with a discovery tag unique to the test process,
// child processes and bounded waits.
//
// Tests run fifteen at once: the domain id (from the test's name) keeps the
// indexes of concurrent tests apart and the tag keeps them from seeing each
// other even when two names land on one domain. A child spawned by the test
// inherits the configuration, so it joins the test's own domain and tag.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zomlet_test {

// 1 .. 200, from the running GoogleTest case's full name.
int32_t test_domain_id();

// Writes the loopback YAML configuration (plus extra_yaml appended verbatim)
// to a temporary file, points OVRENDDS_CONFIG at it and CYCLONEDDS_URI at
// the same loopback settings (so plain Cyclone entities created in the test
// join the same tag), and returns the file's path. The tag is the same for
// every call in one process unless given.
// lease_seconds > 0 sets the participant lease.
std::string use_loopback_config(const std::string& extra_yaml = "", const std::string& tag = "",
                                double lease_seconds = 0);
// The tag of this process's loopback configuration.
const std::string& process_tag();
// Cyclone XML equivalent to the loopback configuration with that tag.
std::string loopback_cyclone_xml(const std::string& tag);

// Polls condition every few milliseconds until it holds or bound passes.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::milliseconds(20000));

// A program started with fork/exec; killed (SIGKILL) if still running at
// destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with args; its standard output is readable through
  // read_line. False when it cannot be started.
  bool start(const std::string& program, const std::vector<std::string>& args);
  // Reads one line of the child's standard output (without the newline);
  // false at end of output or after the bound.
  bool read_line(std::string* line, std::chrono::milliseconds bound = std::chrono::milliseconds(20000));
  // Waits for a line that equals text.
  bool wait_for_line(const std::string& text, std::chrono::milliseconds bound = std::chrono::milliseconds(20000));
  // Writes a line to the child's standard input.
  bool send_line(const std::string& line);
  void kill_now(int signal_number);
  // Waits for the exit; the exit status (or 128 + signal) in *status.
  bool wait_exit(int* status, std::chrono::milliseconds bound = std::chrono::milliseconds(20000));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
  std::string pending_;
};

// The path of a program built in the test tree (ZOMLET_BINARY_DIR/<relative>).
std::string built_program(const std::string& relative);

}  // namespace zomlet_test
