// zomlet-load: starts the processes of a load (see options.cpp for what it
// makes), reports once they are ready and stops them all on SIGINT or
// SIGTERM. Each process is forked before any DDS entity exists.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "load_process.h"
#include "options.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t switches = 0;  // SIGUSR1 count
void on_signal(int) { stop_requested = 1; }
void on_switch(int) { switches = switches + 1; }

// A loopback-only middleware configuration that publishes monitoring and
// does not subscribe to it (a load of participants that each read every
// other's statistics would measure itself). Empty on failure.
std::string write_config(const load::Options& o) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/zomlet_load_XXXXXX.yaml";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), 5);
  if (fd < 0) return "";
  close(fd);
  path = name.data();
  std::ofstream out(path);
  out << "network:\n  interfaces: [lo]\n  allow_multicast: false\n  peers: [127.0.0.1]\n"
      << "discovery:\n  participant_index: auto\n  max_auto_participant_index: 20\n";
  if (!o.tag.empty()) out << "  tag: " << o.tag << "\n";
  out << "logging:\n  level: warn\n"
      << "monitoring:\n  publish: true\n  subscribe: false\n  period: " << o.period
      << "\n  description_period: " << o.description_period << "\n  describe_others: false\n";
  out.close();
  if (!out) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

struct Children {
  std::vector<pid_t> pids;
  int failed = 0;

  // Reaps the children that have exited; their count.
  int reap(int flags) {
    int reaped = 0;
    for (pid_t& pid : pids) {
      if (pid <= 0) continue;
      int status = 0;
      if (waitpid(pid, &status, flags) != pid) continue;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
      pid = -1;
      ++reaped;
    }
    return reaped;
  }
  bool any_running() const {
    for (pid_t pid : pids)
      if (pid > 0) return true;
    return false;
  }
  void signal_all(int number) {
    for (pid_t pid : pids)
      if (pid > 0) kill(pid, number);
  }
  // SIGTERM, then SIGKILL for a process still there after the bound.
  void stop_all() {
    signal_all(SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (any_running() && std::chrono::steady_clock::now() < end) {
      reap(WNOHANG);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (any_running()) {
      signal_all(SIGKILL);
      reap(0);
      ++failed;
    }
  }
};

// Waits for one byte from each of `count` processes on fd; false when a
// process ended first or a stop was requested.
bool wait_ready(int fd, int count, Children* children) {
  int ready = 0;
  while (ready < count && !stop_requested) {
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, 100);
    if (n > 0) {
      char buffer[64];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) ready += static_cast<int>(got);
    }
    if (children->reap(WNOHANG) > 0) return false;
  }
  return ready >= count;
}

}  // namespace

int main(int argc, char** argv) {
  load::Options options;
  std::string error;
  if (!load::parse_options(argc, argv, &options, &error)) {
    std::fprintf(stderr, "zomlet-load: %s\n%s", error.c_str(), load::USAGE);
    return 2;
  }
  if (options.help) {
    std::fputs(load::USAGE, stdout);
    return 0;
  }
  std::string config = options.config;
  const bool generated = config.empty();
  if (generated) config = write_config(options);
  if (config.empty()) {
    std::fprintf(stderr, "zomlet-load: cannot write the middleware configuration\n");
    return 1;
  }
  setenv("OVRENDDS_CONFIG", config.c_str(), 1);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction switch_action {};
  switch_action.sa_handler = on_switch;
  sigaction(SIGUSR1, &switch_action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int ready_pipe[2];
  if (pipe2(ready_pipe, O_CLOEXEC) != 0) return 1;
  const pid_t parent = getpid();
  Children children;
  for (int i = 0; i < options.processes; ++i) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(ready_pipe[0]);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the load
      if (getppid() != parent) _exit(1);
      _exit(load::run_load_process(options, i, ready_pipe[1], &stop_requested, &switches));
    }
    children.pids.push_back(pid);
  }
  close(ready_pipe[1]);
  int status = 0;
  if (static_cast<int>(children.pids.size()) == options.processes &&
      wait_ready(ready_pipe[0], options.processes, &children)) {
    std::printf("READY %lld\n", static_cast<long long>(options.endpoints()));
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    sig_atomic_t forwarded = 0;
    while (!stop_requested && children.reap(WNOHANG) == 0) {
      for (; forwarded < switches; ++forwarded) children.signal_all(SIGUSR1);
      if (options.duration > 0 &&
          std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(options.duration))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } else if (!stop_requested) {
    std::fprintf(stderr, "zomlet-load: a process could not start its load\n");
    status = 1;
  }
  children.stop_all();
  close(ready_pipe[0]);
  if (generated) unlink(config.c_str());
  return status != 0 || children.failed > 0 ? 1 : 0;
}
