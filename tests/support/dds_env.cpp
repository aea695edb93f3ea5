/*
 * Gives a test a DDS domain held by a file lock, a loopback configuration passed through the
 * environment, and child processes driven over pipes. test_domain_id hashes the running test's
 * name into a preferred id for claim_domain, which keeps the lock's descriptor in claims, where
 * release_domain finds it. use_loopback_config must run before a child is started that is to
 * inherit its variables. A ChildProcess is started once; read_line buffers its output, and
 * wait_exit or the destructor reaps it.
 */
#include "support/dds_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace zomlet_test {

namespace {

// 32-bit FNV-1a. The result depends on the bytes alone, so a test name prefers the same domain in
// every run; the multiplication wraps modulo 2^32.
uint32_t fnv1a(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

std::string make_tag() {
  std::random_device rd;
  return "zt" + std::to_string(getpid()) + "x" + std::to_string(rd() % 1000000);
}

// Opens the lock file of a domain, creating it readable by everybody: a
// read-only descriptor is enough for flock, so a file another user created
// serves as well. An existing file is opened without O_CREAT, which
// fs.protected_regular refuses in /tmp for another user's file.
int open_lock_file(int32_t domain) {
  const std::string path = "/tmp/zomlet-domain-" + std::to_string(domain) + ".lock";
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0 || errno != ENOENT) return fd;
  // O_EXCL settles a race between two creators: the loser gets EEXIST and opens the winner's file
  // below.
  fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    fchmod(fd, 0644);  // whatever the umask
    return fd;
  }
  return errno == EEXIST ? open(path.c_str(), O_RDONLY) : -1;
}

std::mutex claims_mutex;
std::map<int32_t, int> claims;  // domain -> the descriptor holding its lock; under claims_mutex

}  // namespace

int32_t claim_domain(int32_t preferred, std::chrono::milliseconds bound) {
  constexpr int32_t count = kLastTestDomain - kFirstTestDomain + 1;
  // % keeps the sign of a negative operand, hence the second round. Preferred 0 gives -1, then
  // 229, so the search starts at id 230; 231 gives 0 and starts at id 1.
  const int32_t start = ((preferred - kFirstTestDomain) % count + count) % count;
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t domain = kFirstTestDomain + (start + i) % count;
      const int fd = open_lock_file(domain);
      // An id whose lock file cannot be opened counts as taken.
      if (fd < 0) continue;
      // Locks belong to the open file: one this process already holds
      // refuses this new descriptor too.
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const std::lock_guard<std::mutex> lock(claims_mutex);
        claims[domain] = fd;
        return domain;
      }
      close(fd);
    }
    // Checked only after a whole round, so even a zero bound tries every id once.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void release_domain(int32_t domain) {
  const std::lock_guard<std::mutex> lock(claims_mutex);
  const auto it = claims.find(domain);
  if (it == claims.end()) return;
  // Closing drops only this process's descriptor. An explicit LOCK_UN would free the lock for the
  // children that share it as well.
  close(it->second);
  claims.erase(it);
}

int32_t test_domain_id() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  static std::mutex mutex;
  static std::string claimed_for;
  static int32_t claimed = -1;
  // Held through the claim, so a second thread of the same test waits and then gets the same id
  // instead of claiming another.
  const std::lock_guard<std::mutex> lock(mutex);
  if (claimed >= 0 && claimed_for == name) return claimed;
  if (claimed >= 0) release_domain(claimed);
  constexpr uint32_t count = kLastTestDomain - kFirstTestDomain + 1;
  const int32_t preferred = kFirstTestDomain + static_cast<int32_t>(fnv1a(name) % count);
  claimed_for = name;
  claimed = claim_domain(preferred);
  if (claimed < 0) {
    ADD_FAILURE() << "no domain of " << kFirstTestDomain << " .. " << kLastTestDomain
                  << " came free within a minute (/tmp/zomlet-domain-<id>.lock all held)";
    // Later calls in this test return this id at once, without searching or failing again.
    claimed = preferred;
  }
  return claimed;
}

const std::string& process_tag() {
  static const std::string tag = make_tag();
  return tag;
}

// Only the inside of a Domain element; the caller wraps it. The tag goes in unescaped, so it must
// hold no XML markup.
std::string loopback_cyclone_xml(const std::string& tag) {
  return "<General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces><AllowMulticast>false</AllowMulticast>"
         "</General><Discovery><ParticipantIndex>auto</ParticipantIndex>"
         "<MaxAutoParticipantIndex>20</MaxAutoParticipantIndex><Peers><Peer address=\"127.0.0.1\"/></Peers>"
         "<Tag>" + tag + "</Tag></Discovery>";
}

std::string use_loopback_config(const std::string& extra_yaml, const std::string& tag_in, double lease_seconds) {
  const std::string tag = tag_in.empty() ? process_tag() : tag_in;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/zomlet_ovrendds_XXXXXX.yaml";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // 5 is the length of ".yaml", which follows the X's; mkstemps writes the chosen name into the
  // buffer.
  const int fd = mkstemps(buf.data(), 5);
  if (fd < 0) return "";
  close(fd);
  path = buf.data();
  std::ofstream out(path);
  out << "network:\n  interfaces: [lo]\n  allow_multicast: false\n  peers: [127.0.0.1]\n"
      << "discovery:\n  participant_index: auto\n  max_auto_participant_index: 20\n  tag: " << tag << "\n";
  // The indent places this in the discovery block, so it has to come before extra_yaml, which may
  // open blocks of its own.
  if (lease_seconds > 0) out << "  lease_duration: " << lease_seconds << "\n";
  out << extra_yaml;
  out.close();
  setenv("OVRENDDS_CONFIG", path.c_str(), 1);
  setenv("CYCLONEDDS_URI", ("<CycloneDDS><Domain>" + loopback_cyclone_xml(tag) + "</Domain></CycloneDDS>").c_str(), 1);
  return path;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // One last look, as the condition may have come true during the final sleep.
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string built_program(const std::string& relative) {
  const char* dir = std::getenv("ZOMLET_BINARY_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/" + relative;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
    waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (in_fd_ >= 0) close(in_fd_);
}

// True means the fork succeeded; a program that cannot be executed shows up as exit status 127.
bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args) {
  int out_pipe[2], in_pipe[2];
  // The originals close at exec while the dup2 copies stay open. Otherwise the child would hold
  // the write end of its own standard input and never see it end.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(in_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return false;
  }
  // Built before the fork, as allocating in the child of a multithreaded process can deadlock.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A test or benchmark that crashes or is killed at its time-out takes
    // its children with it, so none is left holding its domain.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no signal; the changed parent id reveals
    // it.
    if (getppid() != parent) _exit(127);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(in_pipe[0], STDIN_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While this process held the write end, reading would never reach end of output.
  close(out_pipe[1]);
  close(in_pipe[0]);
  pid_ = pid;
  out_fd_ = out_pipe[0];
  in_fd_ = in_pipe[1];
  return true;
}

// Bytes after the newline stay in pending_ for the next call: "a\nb" yields "a" and keeps "b". A
// last line without a newline is never returned.
bool ChildProcess::read_line(std::string* line, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[512];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

// Lines that differ are consumed and lost to later reads; all reads share one deadline.
bool ChildProcess::wait_for_line(const std::string& text, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  std::string line;
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (!read_line(&line, left)) return false;
    if (line == text) return true;
  }
  return false;
}

bool ChildProcess::send_line(const std::string& line) {
  const std::string text = line + "\n";
  return in_fd_ >= 0 && write(in_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Sends the signal only; wait_exit or the destructor still has to reap the child.
void ChildProcess::kill_now(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

bool ChildProcess::wait_exit(int* status, std::chrono::milliseconds bound) {
  if (pid_ <= 0) return false;
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // The system may reuse a reaped pid, so forgetting it keeps kill_now and the destructor from
      // signalling a stranger.
      pid_ = -1;
      // A child ended by SIGKILL (9) reports 137.
      if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zomlet_test
