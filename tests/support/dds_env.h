// Test support for DDS tests: each test on a domain of its own, a loopback
// middleware configuration with a discovery tag unique to the test process,
// child processes and bounded waits.
//
// Domains: every DDS test, end-to-end test and benchmark on this machine
// claims its domain id with an exclusive lock (claim_domain), whichever build
// tree or user it runs from, so no two of them ever share a domain and the
// participant indexes of a domain (MaxAutoParticipantIndex 20) belong to one
// test. That also keeps the end-to-end tests' Fast DDS peers, which carry no
// Cyclone discovery tag, away from everything else. The tag is a second
// fence: participants of a tagged configuration ignore any that carry
// another tag.
// A child spawned by the test inherits the configuration and the claim, so
// it joins the test's own domain and tag and keeps the domain claimed while
// it runs.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zomlet_test {

// Domain ids handed out: the middleware takes up to 230; 0 stays free, the
// demo's and a user's own zomlet's domain.
constexpr int32_t kFirstTestDomain = 1;
constexpr int32_t kLastTestDomain = 230;

// Claims a domain id of kFirstTestDomain .. kLastTestDomain that no other
// claim on this machine holds: an exclusive non-blocking flock on
// /tmp/zomlet-domain-<id>.lock, tried at `preferred` (brought into the range)
// and then at the ids after it, wrapping round. While every id is taken it
// polls every 100 ms for up to `bound`. The lock's descriptor stays open
// until release_domain or the end of the process and is inherited by child
// processes (no close-on-exec), so a child left running keeps the domain
// claimed until it ends too. -1 when no id came free within the bound.
// Thread-safe.
int32_t claim_domain(int32_t preferred, std::chrono::milliseconds bound = std::chrono::minutes(1));
// Gives up this process's claim on domain (children that inherited it keep
// it until they end); nothing when the process holds none.
void release_domain(int32_t domain);

// The running GoogleTest case's domain: claimed at the first call in a test,
// preferring an id derived from the test's full name (so a test usually gets
// the same domain, which eases debugging), and the same id at every later
// call in that test. A process that runs several tests (a binary run by
// hand) gives up the previous test's claim when the next test claims, so it
// holds one at a time. When no id comes free the test fails (ADD_FAILURE)
// and gets the preferred id unclaimed.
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
