/*
 * Launches scripts/run as a child process and recognises what it starts by reading /proc: the
 * command line tells which program a process is, and stat tells whose child it is. start has to
 * come first, because the window and process lookups compare parents with that child's pid,
 * demo_started reads its output, and elapsed counts from the time stored there. A process that
 * ends during a lookup reads as empty text and simply does not match.
 */
#include "script_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "e2e_domain.h"

namespace e2e {

namespace {

// A file of /proc/<pid>; empty when the process is gone. Read with read(2):
// a stream throws when the process ends while it reads (ESRCH).
std::string proc_file(pid_t pid, const char* name) {
  std::string text;
  const int fd = open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  // A read error ends the loop as end of file does, so what was read before it is still returned.
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// The command line of a process, one entry per argument; empty when it is
// gone or a zombie.
std::vector<std::string> command_line(pid_t pid) {
  const std::string text = proc_file(pid, "cmdline");
  std::vector<std::string> args;
  std::string arg;
  // The kernel ends each argument with a NUL, and an entry is added only there:
  // "zomlet-demo\0--domain\0" followed by "7\0" gives three entries. An empty argument keeps its
  // place as an empty string.
  for (char c : text) {
    if (c != '\0') {
      arg += c;
      continue;
    }
    args.push_back(arg);
    arg.clear();
  }
  return args;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<pid_t> all_processes() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only all-digit names are processes; for "self" the parse stops at the first letter.
    if (*end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return pids;
}

const char* const kTitle = "^OvrenDDS Monitor 2\\.0$";

}  // namespace

std::vector<pid_t> demo_processes(int domain) {
  const std::string id = std::to_string(domain);
  std::vector<pid_t> found;
  for (pid_t pid : all_processes()) {
    const std::vector<std::string> args = command_line(pid);
    if (args.empty()) continue;
    const std::string program = base_name(args[0]);
    bool on_domain = false;
    if (program == "zomlet-demo")
      for (size_t i = 1; i + 1 < args.size(); ++i)
        on_domain = on_domain || (args[i] == "--domain" && args[i + 1] == id);
    else if (program == "zomlet-demo-plain")
      on_domain = args.size() > 1 && args[1] == id;
    if (on_domain) found.push_back(pid);
  }
  return found;
}

pid_t parent_of(pid_t pid) {
  // Field 4 of stat, after the command name in parentheses (which may hold
  // blanks).
  const std::string stat = proc_file(pid, "stat");
  // The last parenthesis is taken because the name may hold one too: "42 (a) b) S 7" leaves " S
  // 7", so the parent is 7.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream rest(stat.substr(name_end + 1));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  // A failed extraction may overwrite parent with 0, so the stream's state decides, not the value.
  return rest ? parent : -1;
}

bool ScriptRun::start(const std::vector<std::string>& args) {
  // Set before the script starts, since a child gets its environment at launch.
  setenv("ZOMLET_BUILD_DIR", zomlet_test::built_program("").c_str(), 1);
  started_ = std::chrono::steady_clock::now();
  return script_.start(source_file("scripts/run"), args);
}

bool ScriptRun::find_window(unsigned long* window) {
  std::string found;
  if (run_command(std::string("timeout 60 xdotool search --sync --onlyvisible --name '") + kTitle + "'", &found) != 0)
    return false;
  *window = std::stoul(found);
  std::string owner;
  if (run_command("xdotool getwindowpid " + std::to_string(*window), &owner) != 0) return false;
  // A window with the same title from another run is rejected: its owner must be a direct child of
  // this script.
  return parent_of(std::stoi(owner)) == script_.pid();
}

bool ScriptRun::demo_started(int domain) {
  return script_.wait_for_line("zomlet-demo running on domain " + std::to_string(domain) + " (Ctrl-C to stop)",
                               std::chrono::seconds(60));
}

pid_t ScriptRun::zomlet_pid() const {
  for (pid_t pid : all_processes()) {
    const std::vector<std::string> args = command_line(pid);
    if (!args.empty() && base_name(args[0]) == "zomlet" && parent_of(pid) == script_.pid()) return pid;
  }
  return -1;
}

std::chrono::milliseconds ScriptRun::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

}  // namespace e2e
