// Test hosts in network namespaces: a switch namespace holding a Linux
// bridge, and hosts each linked to it by a veth pair with an address of
// their own (10.77.0.<n>/24, n from 1). Nothing is added to the machine's own
// namespace. Each host's programs run under a host name of their own
// (unshare --uts).
//
// Delay, jitter and loss (impair_links): this kernel has no netem, so each
// host's link passes a wirefilter. In the switch namespace the host's veth
// end leaves the bridge for a bridge of its own ("l<n>") with tap a<n>, on
// which a vde_switch hub sits; a wirefilter joins that hub to tap b<n> on
// the network's bridge, and delays and drops what it carries, both ways.
//
// The testbed owns what it makes: its destructor kills every process left in
// its namespaces and deletes them, which removes their links too. A testbed
// whose test process died without that (killed by a time-out) is removed by
// the next testbed made on the machine: namespace names carry the maker's
// process id.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "support/dds_env.h"

namespace net_test {

class Testbed {
 public:
  // Makes the switch and `hosts` hosts. On failure, ok() is false and
  // error() says why (the test then skips: not root, no ip netns, ...).
  explicit Testbed(int hosts);
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Host n (1-based): its namespace, host name ("host<n>") and address.
  std::string host_namespace(int n) const;
  static std::string host_name(int n) { return "host" + std::to_string(n); }
  static std::string address(int n) { return "10.77.0." + std::to_string(n); }

  // Starts program with args on host n, its output (standard output and
  // error) in log_path (empty: its standard output is the child's to read,
  // its errors go to this process's), its environment this process's with
  // `env` ("NAME=value" sets, "-NAME" unsets) applied. Null when it cannot
  // start.
  std::unique_ptr<zomlet_test::ChildProcess> start(int n, const std::vector<std::string>& env,
                                                   const std::string& program, const std::vector<std::string>& args,
                                                   const std::string& log_path);
  // Runs program on host n to its end; its standard output in *output, its
  // standard error in *errors (when given). The exit status, -1 when it
  // could not be run.
  int run(int n, const std::vector<std::string>& env, const std::string& program,
          const std::vector<std::string>& args, std::string* output, std::string* errors = nullptr);

  // Runs `ip` with args in the machine's own namespace (only ever
  // `ip netns ...` or `ip -n <one of ours> ...`); false when it fails.
  bool ip(const std::vector<std::string>& args, std::string* error = nullptr);
  // Runs a command in the namespace of host n (nft, ip) to its end.
  bool in_host(int n, const std::vector<std::string>& command, std::string* error = nullptr);

  // Puts a wirefilter on every host's link: `delay` in its notation
  // ("100+30": 70 to 130 ms, uniform) and `loss_percent` of the frames
  // dropped, each way; returns once every filter carries frames. Empty when
  // done, else why not (the test then skips when vde_switch or wirefilter
  // is missing: Debian's vde-switch and vde-wirefilter).
  std::string impair_links(const std::string& delay, const std::string& loss_percent);
  // Permanent ARP entries for every other host on every host: ARP requests
  // lost or delayed would hold up the first packets to each peer, and many
  // hosts on a busy machine time them out.
  std::string static_neighbours();

 private:
  std::vector<std::string> host_command(int n, const std::vector<std::string>& env, const std::string& program,
                                        const std::vector<std::string>& args, const std::string& log_path) const;
  void remove();
  // A folder of the testbed's own, made at the first call; "" when it
  // cannot be made.
  std::string work_dir();

  std::string prefix_;
  std::string switch_;
  int hosts_ = 0;
  std::string work_;  // work_dir(), removed with the testbed
  std::vector<std::string> namespaces_;  // made so far, switch first
  std::string error_;
};

// This process's calling thread (and every thread and child it makes
// after) in the network namespace of a testbed's host while the guard
// lives; back in the namespace it was in when the guard goes, which must be
// before the testbed goes (its teardown kills every process in its
// namespaces, and leaves out only this one). ok() is false when it could
// not enter.
class InHost {
 public:
  InHost(const Testbed& bed, int n);
  ~InHost();
  InHost(const InHost&) = delete;
  InHost& operator=(const InHost&) = delete;
  bool ok() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

// The path of a program, or "" when it is not installed.
std::string find_program(const std::string& name);

}  // namespace net_test
