/*
 * Builds a small network on one Linux machine: each host is a network namespace whose eth0 leads
 * to a port of a bridge in one further namespace, the switch. Nearly all of it is done by running
 * the ip tool through run_argv, which waits for the command and collects its output. The
 * constructor stops at the first failure with the reason in error_, and the destructor takes down
 * whatever was made by then, as listed in namespaces_. Names of namespaces and folders carry the
 * maker's process id, by which a later testbed finds and removes what a dead one left.
 * static_neighbours and impair_links change a network that already stands, and host_command puts
 * together the command line with which start and run launch a program on a host.
 */
#include "testbed.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace net_test {

namespace {

// An array rather than a pointer, because maker_gone takes its length with sizeof. The maker's
// process id must follow directly, then a dash.
const char kPrefix[] = "zomlet-net-";

// Runs argv (argv[0] a full path) to its end without a shell; its standard
// output and error in *out and *err (either may be null). The exit status,
// -1 when it could not be run or was killed.
int run_argv(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  // Close-on-exec keeps the pipes' own descriptors out of the program that is run; the copies dup2
  // makes on its standard output and error do not inherit the flag and stay open.
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    execv(args[0], args.data());
    // _exit, not exit: the child is a copy of the test program, and must not run its exit handlers
    // or flush its buffered output a second time.
    _exit(127);
  }
  // The parent's write ends have to go, or the reads below would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return -1;
  }
  // Both pipes are read side by side: reading one to its end first could leave the program blocked
  // on the other once that is full. The loop lasts until every holder of the write ends has closed
  // them, so a background process that inherits them keeps run_argv waiting even after the command
  // itself has ended.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* into[2] = {out, err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        if (into[i] != nullptr) into[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      // End of output or a read error. With fd at -1 poll passes over the entry, and open_fds
      // reaches 0 when both are done.
      close(fds[i].fd);
      fds[i].fd = -1;
      --open_fds;
    }
  }
  // Only a poll that failed leaves anything open here.
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ip_path() { return find_program("ip"); }

// Namespace names of ours on the machine ("zomlet-net-<pid>-...").
std::vector<std::string> our_namespaces() {
  std::string listing;
  run_argv({ip_path(), "netns", "list"}, &listing, nullptr);
  std::vector<std::string> names;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // ip may add an id after the name, as in "zomlet-net-4711-h2 (id: 3)"; without a space, find
    // gives npos and the whole line is the name. The prefix matches the namespaces of other
    // running testbeds too, so callers must check the maker before removing one.
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind(kPrefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Kills every process in a namespace; true once none is left (bounded).
bool kill_all_in(const std::string& name) {
  // A round that found processes counts as not done even though it killed them: only a later
  // listing that comes back empty shows that they are gone, along with any they had started
  // meanwhile.
  return zomlet_test::wait_until(
      [&] {
        std::string pids;
        run_argv({ip_path(), "netns", "pids", name}, &pids, nullptr);
        std::istringstream list(pids);
        bool any = false;
        pid_t pid;
        while (list >> pid) {
          if (pid <= 1 || pid == getpid()) continue;  // never this process, should it be inside
          kill(pid, SIGKILL);
          any = true;
        }
        return !any;
      },
      std::chrono::seconds(10));
}

void kill_and_delete(const std::string& name) {
  // Processes first: a namespace with processes in it lives on after
  // deletion, and so do its links.
  kill_all_in(name);
  run_argv({ip_path(), "netns", "del", name}, nullptr, nullptr);
}

bool maker_gone(const std::string& name) {
  // atol stops at the dash: "zomlet-net-4711-h2" gives 4711. Signal 0 delivers nothing and only
  // tests whether the process exists; ESRCH alone means it is gone, since a process of another
  // user fails with EPERM. A name without a number gives 0 and is left alone.
  const pid_t maker = static_cast<pid_t>(std::atol(name.c_str() + sizeof kPrefix - 1));
  return maker > 0 && kill(maker, 0) != 0 && errno == ESRCH;
}

// Removes the namespaces and folders of testbeds whose maker no longer runs.
void remove_stale() {
  for (const std::string& name : our_namespaces())
    if (maker_gone(name)) kill_and_delete(name);
  std::error_code ignored;
  // These are the folders of work_dir, whose names begin the same way. Errors are ignored because
  // another test program may be clearing the same leftovers.
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) == 0 && maker_gone(name)) std::filesystem::remove_all(entry.path(), ignored);
  }
}

// Host n's link address: fixed, so that neighbours can be written down.
std::string link_address(int n) {
  char text[32];
  // The leading 02 marks a locally administered unicast address. The host number fills the last
  // two bytes: host 3 gets 02:77:00:00:00:03, host 258 ends in 01:02.
  std::snprintf(text, sizeof text, "02:77:00:00:%02x:%02x", (n >> 8) & 0xff, n & 0xff);
  return text;
}

}  // namespace

std::string find_program(const std::string& name) {
  // Fixed folders instead of PATH, which may lack the sbin folders; the result is a full path, as
  // run_argv needs for execv.
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

Testbed::Testbed(int hosts) : prefix_(kPrefix + std::to_string(getpid()) + "-") {
  if (geteuid() != 0) {
    error_ = "network namespaces need root";
    return;
  }
  for (const char* tool : {"ip", "unshare", "env", "sh"}) {
    if (find_program(tool).empty()) {
      error_ = std::string("no ") + tool + " on this machine";
      return;
    }
  }
  // Only after the check for tools, since it runs ip itself.
  remove_stale();
  switch_ = prefix_ + "sw";
  std::string why;
  if (!ip({"netns", "add", switch_}, &why)) {
    error_ = "cannot make a network namespace: " + why;
    return;
  }
  // Listed as soon as it exists and not before, so that remove() also clears up a testbed whose
  // construction stopped halfway.
  namespaces_.push_back(switch_);
  // No IGMP querier on this bridge: with snooping on, it would stop
  // forwarding multicast once its membership timers ran out.
  if (!ip({"-n", switch_, "link", "add", "br0", "type", "bridge", "mcast_snooping", "0"}, &why) ||
      !ip({"-n", switch_, "link", "set", "br0", "up"}, &why)) {
    error_ = "cannot make the bridge: " + why;
    return;
  }
  hosts_ = hosts;
  for (int n = 1; n <= hosts; ++n) {
    const std::string host = host_namespace(n);
    const std::string port = "p" + std::to_string(n);
    if (!ip({"netns", "add", host}, &why)) {
      error_ = "cannot make host " + std::to_string(n) + ": " + why;
      return;
    }
    namespaces_.push_back(host);
    // The veth pair is made with one end, p<n>, in the switch namespace and the other, eth0,
    // directly in the host's. eth0 gets its fixed link address before it comes up, so it sends
    // nothing under a random one.
    if (!ip({"-n", switch_, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", host}, &why) ||
        !ip({"-n", switch_, "link", "set", port, "master", "br0", "up"}, &why) ||
        !ip({"-n", host, "link", "set", "eth0", "address", link_address(n)}, &why) ||
        !ip({"-n", host, "addr", "add", address(n) + "/24", "dev", "eth0"}, &why) ||
        !ip({"-n", host, "link", "set", "eth0", "up"}, &why) || !ip({"-n", host, "link", "set", "lo", "up"}, &why)) {
      error_ = "cannot link host " + std::to_string(n) + ": " + why;
      return;
    }
  }
}

Testbed::~Testbed() { remove(); }

void Testbed::remove() {
  // Hosts go before the switch, in reverse order of making. The folder comes last, when the
  // programs that keep sockets and logs in it have been killed. Both records are cleared, so a
  // second call does nothing.
  for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) kill_and_delete(*it);
  namespaces_.clear();
  if (!work_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
    work_.clear();
  }
}

std::string Testbed::work_dir() {
  if (work_.empty()) {
    // Made on first use. mkdtemp replaces the X's in place, so pattern then holds the real name;
    // after a failure work_ stays empty, the caller gets an empty string, and the next call tries
    // again.
    std::string pattern = "/tmp/" + prefix_ + "XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) work_ = pattern;
  }
  return work_;
}

std::string Testbed::static_neighbours() {
  const std::string dir = work_dir();
  if (dir.empty()) return "cannot make a folder for the testbed";
  const std::string batch = dir + "/neighbours";
  // One batch file is rewritten for each host with every host but itself: of three hosts, host 1
  // gets entries for 2 and 3. The inner block closes the stream, and so flushes it, before ip
  // reads the file. Permanent entries spare the hosts the ARP exchange.
  for (int n = 1; n <= hosts_; ++n) {
    {
      std::ofstream out(batch, std::ios::trunc);
      for (int m = 1; m <= hosts_; ++m)
        if (m != n) out << "neigh replace " << address(m) << " lladdr " << link_address(m) << " dev eth0 nud permanent\n";
      if (!out) return "cannot write " + batch;
    }
    std::string why;
    if (!ip({"-n", host_namespace(n), "-batch", batch}, &why)) return "host " + std::to_string(n) + ": " + why;
  }
  return "";
}

std::string Testbed::impair_links(const std::string& delay, const std::string& loss_percent) {
  const std::string hub = find_program("vde_switch");
  const std::string filter = find_program("wirefilter");
  const std::string setsid = find_program("setsid");
  // Callers look for "on this machine" to tell a missing tool, which skips a test, from a failure
  // to set up the links; keep the words in these messages.
  if (hub.empty()) return "no vde_switch on this machine (Debian's vde-switch)";
  if (filter.empty()) return "no wirefilter on this machine (Debian's vde-wirefilter)";
  if (setsid.empty()) return "no setsid on this machine";
  const std::string dir = work_dir();
  if (dir.empty()) return "cannot make a folder for the switches' sockets";
  // vde_switch daemonises; the wirefilter ends when its standard input
  // does, so it reads an endless pipe, in a session of its own. Both are in
  // the switch namespace, killed with it.
  static const char kHub[] = "exec \"$0\" --daemon --hub --tap \"$1\" --sock \"$2\" </dev/null >\"$3\" 2>&1";
  // Two shells, each with its own numbering: the outer $0 is setsid and $1 to $4 are passed on, so
  // that in the inner script $0 is wirefilter, $1 the two ends it joins, $2 the delay and $3 the
  // loss. With -f setsid forks, and the command returns at once.
  static const char kFilter[] =
      "exec \"$0\" -f sh -c 'sleep infinity | exec \"$0\" -v \"$1\" -d \"$2\" -l \"$3\"' "
      "\"$1\" \"$2\" \"$3\" \"$4\" </dev/null >\"$5\" 2>&1";
  const std::string sh = find_program("sh");
  std::string why;
  for (int n = 1; n <= hosts_; ++n) {
    const std::string id = std::to_string(n);
    const std::string link = "l" + id, tap_a = "a" + id, tap_b = "b" + id, port = "p" + id;
    const std::string socket = dir + "/hub" + id;
    // Afterwards a frame from host n goes from p<n> over the bridge l<n> to tap a<n>, through the
    // hub and the filter to tap b<n>, and on to br0. Since br0 reaches the host only that way, a
    // frame between two hosts passes two filters: a loss of 5 % each makes 1 - 0.95 x 0.95, or
    // 9.75 %. A second call on the same testbed fails, as l1 already exists.
    if (!ip({"-n", switch_, "link", "add", link, "type", "bridge", "mcast_snooping", "0"}, &why) ||
        !ip({"-n", switch_, "link", "set", link, "up"}, &why) ||
        !ip({"-n", switch_, "tuntap", "add", "dev", tap_a, "mode", "tap"}, &why) ||
        !ip({"-n", switch_, "tuntap", "add", "dev", tap_b, "mode", "tap"}, &why) ||
        !ip({"-n", switch_, "link", "set", port, "nomaster"}, &why) ||
        !ip({"-n", switch_, "link", "set", port, "master", link, "up"}, &why) ||
        !ip({"-n", switch_, "link", "set", tap_a, "master", link, "up"}, &why) ||
        !ip({"-n", switch_, "link", "set", tap_b, "master", "br0", "up"}, &why) ||
        !ip({"netns", "exec", switch_, sh, "-c", kHub, hub, tap_a, socket, socket + ".log"}, &why) ||
        !ip({"netns", "exec", switch_, sh, "-c", kFilter, setsid, filter, socket + ":tap://" + tap_b, delay,
             loss_percent, socket + "-filter.log"},
            &why))
      return "cannot put a filter on host " + id + "'s link: " + why;
  }
  // Each tap has its carrier once its program holds it: the hub tap a<n>,
  // the filter tap b<n>.
  std::string waiting;
  const bool carried = zomlet_test::wait_until(
      [&] {
        std::string links;
        // Not through ip(), which discards standard output. With -o each link is a single line.
        run_argv({ip_path(), "-n", switch_, "-o", "link", "show"}, &links, nullptr);
        waiting.clear();
        for (int n = 1; n <= hosts_; ++n)
          for (const char* tap : {"a", "b"}) {
            const std::string name = tap + std::to_string(n);
            // The colons on both sides keep a1 from matching a10. The test for npos below must
            // stay first, because substr throws when it starts beyond the end.
            const size_t at = links.find(": " + name + ": ");
            const size_t end = links.find('\n', at);
            if (at == std::string::npos || links.substr(at, end - at).find("LOWER_UP") == std::string::npos)
              waiting += " " + name;
          }
        return waiting.empty();
      },
      std::chrono::seconds(20));
  if (!carried) return "the filters did not start (no carrier on" + waiting + "); logs in " + dir;
  return "";
}

std::string Testbed::host_namespace(int n) const { return prefix_ + "h" + std::to_string(n); }

bool Testbed::ip(const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> argv{ip_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  const int status = run_argv(argv, nullptr, &err);
  // *error is written only on failure, so one string can serve a chain of calls and ends up with
  // the message of the one that failed.
  if (status != 0 && error != nullptr) *error = err.empty() ? "exit status " + std::to_string(status) : err;
  return status == 0;
}

bool Testbed::in_host(int n, const std::vector<std::string>& command, std::string* error) {
  // Changes the network namespace but not the host name, unlike host_command; the command's
  // standard output is discarded.
  std::vector<std::string> args{"netns", "exec", host_namespace(n)};
  args.insert(args.end(), command.begin(), command.end());
  return ip(args, error);
}

std::vector<std::string> Testbed::host_command(int n, const std::vector<std::string>& env, const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::string& log_path) const {
  // ip netns exec NS unshare --uts -- sh -c SCRIPT sh HOSTNAME LOG env ... program args...
  static const char kScript[] =
      "hostname \"$1\" || exit 126; log=$2; shift 2; "
      "if [ -n \"$log\" ]; then exec \"$@\" >\"$log\" 2>&1; else exec \"$@\"; fi";
  std::vector<std::string> argv{ip_path(), "netns", "exec", host_namespace(n), find_program("unshare"), "--uts", "--",
                                find_program("sh"), "-c", kScript, "sh", host_name(n), log_path, find_program("env")};
  // Two passes, because env wants its options before the assignments: {"A=1", "-B"} becomes env -u
  // B A=1 program. Empty entries are dropped; env would take one for the program's name.
  for (const std::string& e : env) {
    if (!e.empty() && e[0] == '-') {
      argv.push_back("-u");
      argv.push_back(e.substr(1));
    }
  }
  for (const std::string& e : env)
    if (!e.empty() && e[0] != '-') argv.push_back(e);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::unique_ptr<zomlet_test::ChildProcess> Testbed::start(int n, const std::vector<std::string>& env,
                                                          const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          const std::string& log_path) {
  const std::vector<std::string> argv = host_command(n, env, program, args, log_path);
  auto child = std::make_unique<zomlet_test::ChildProcess>();
  // A failure further along the chain, such as a program that does not exist, does not give null
  // here but shows in the exit status of the child.
  if (!child->start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()))) return nullptr;
  return child;
}

int Testbed::run(int n, const std::vector<std::string>& env, const std::string& program,
                 const std::vector<std::string>& args, std::string* output, std::string* errors) {
  // The empty log path leaves the output on the pipes that run_argv reads. Blocks until the
  // program has ended.
  return run_argv(host_command(n, env, program, args, ""), output, errors);
}

// Moves the calling thread, and no other, into host n's network namespace; sockets opened there
// stay in it. The own namespace is opened first as the way back, and without it the move is not
// attempted. The host's descriptor can be closed at once, since the thread's membership does not
// depend on it.
InHost::InHost(const Testbed& bed, int n) : home_(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
  const int host = open(("/var/run/netns/" + bed.host_namespace(n)).c_str(), O_RDONLY | O_CLOEXEC);
  entered_ = home_ >= 0 && host >= 0 && setns(host, CLONE_NEWNET) == 0;
  if (host >= 0) close(host);
}

InHost::~InHost() {
  if (home_ < 0) return;
  // Has to run on the thread that entered, as setns acts on the calling thread alone.
  if (entered_ && setns(home_, CLONE_NEWNET) != 0) perror("cannot go back to the own network namespace");
  close(home_);
}

}  // namespace net_test
