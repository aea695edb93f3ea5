/*
 * Runs a private X server as a child process and re-executes a test binary whose GLib warnings are
 * not yet fatal. start() hands Xvfb one end of a pipe, blocks on the other until a display number
 * arrives, and puts it in DISPLAY. pid_ stays positive until stop() has reaped the child. A
 * re-exec discards process memory, pid_ included, so it belongs before start().
 */
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

bool XvfbServer::start(std::string* error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server must not outlive a test that crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; a changed parent pid reveals
    // one that died earlier.
    if (getppid() != parent) _exit(1);
    int fd = dup(fds[1]);  // without O_CLOEXEC, so Xvfb inherits it
    char fd_text[16];
    snprintf(fd_text, sizeof fd_text, "%d", fd);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy closed, an Xvfb that exits early leaves no write end open, so the read below
  // gets end of file instead of blocking.
  close(fds[1]);
  pid_ = pid;
  // Xvfb writes the display number and a newline once it accepts clients.
  std::string text;
  char c;
  while (true) {
    ssize_t n = read(fds[0], &c, 1);
    if (n == 1 && c != '\n') {
      text += c;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  if (text.empty()) {
    *error = "Xvfb did not report a display";
    stop();
    return false;
  }
  display_ = atoi(text.c_str());
  std::string value = ":" + text;
  setenv("DISPLAY", value.c_str(), 1);
  return true;
}

void XvfbServer::stop() {
  // Without this check, kill(-1) would signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void gui_test_require_fatal_warnings() {
  const char* current = getenv("G_DEBUG");
  if (current != nullptr && strstr(current, "fatal-warnings") != nullptr) return;
  std::string value = current != nullptr && *current != 0 ? std::string(current) + ",fatal-warnings" : "fatal-warnings";
  setenv("G_DEBUG", value.c_str(), 1);
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<char*> argv;
  for (size_t start = 0; start < all.size();) {
    // The pointers refer into the buffer itself: arguments "a" and "b" start at offsets 0 and 2.
    argv.push_back(&all[start]);
    start = all.find('\0', start);
    if (start == std::string::npos) break;
    ++start;
  }
  argv.push_back(nullptr);
  // The new image finds the flag in G_DEBUG and returns early, so this cannot loop.
  execv("/proc/self/exe", argv.data());
  perror("execv /proc/self/exe");
  _exit(127);
}
