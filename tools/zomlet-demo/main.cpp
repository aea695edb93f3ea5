// zomlet-demo: a small live DDS domain for trying zomlet (see demo_domain.h
// for its applications), plus one plain Cyclone DDS application started as a
// child process. Runs until interrupted.
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "demo_domain.h"

namespace {

const char* const USAGE =
    "Usage: zomlet-demo [--domain ID] [--duration SECONDS] [--no-plain-app] [--help]\n"
    "\n"
    "Starts a small DDS domain to watch with zomlet: a ROS 2-style talker and\n"
    "listener (rt/chatter), a best-effort writer facing a reliable reader, two\n"
    "writers of one topic and type name with different types, a deadline\n"
    "mismatch, an rcl_interfaces writer (rt/rosout), a writer that comes and\n"
    "goes every 5 seconds, and a plain Cyclone DDS application (a child\n"
    "process, which publishes no monitoring data). Rates vary over time.\n"
    "\n"
    "  --domain ID         DDS domain to join (default 0)\n"
    "  --duration SECONDS  stop after this long (default: until interrupted)\n"
    "  --no-plain-app      do not start the plain Cyclone DDS application\n"
    "  --help              print this text and exit\n"
    "\n"
    "The middleware reads its configuration from the file named by\n"
    "OVRENDDS_CONFIG; ./scripts/demo uses config/zomlet_ovrendds.demo.yaml\n"
    "(loopback only, monitoring published). The plain application is configured\n"
    "by CYCLONEDDS_URI, which ./scripts/demo points at a loopback-only file.\n";

// The handler only stores this flag. The main loop reads it once per pass, so a signal takes
// effect after at most one sleep and one tick.
volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

struct Options {
  int domain = 0;
  double duration = 0;
  bool plain_app = true;
  bool help = false;
};

// Returns false with *error set at the first bad argument. --help does not end the parse, so
// "--help --bogus" is still an error and main() exits with 2 instead of printing the help.
bool parse(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the loop's own ++i then lands on the following
    // option. The argument is taken even when it looks like an option: "--domain --help" tries to
    // read "--help" as a number and is rejected.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    char* end = nullptr;
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--no-plain-app") {
      o->plain_app = false;
    } else if (arg == "--domain") {
      const char* v = value("--domain");
      if (v == nullptr) return false;
      const long d = std::strtol(v, &end, 10);
      // A number with trailing text such as "12x" leaves end at the x and is rejected. A number
      // too large for long comes back clamped and fails the range test.
      if (*end != '\0' || d < 0 || d > 230) {
        *error = "--domain needs a domain id between 0 and 230";
        return false;
      }
      o->domain = static_cast<int>(d);
    } else if (arg == "--duration") {
      const char* v = value("--duration");
      if (v == nullptr) return false;
      o->duration = std::strtod(v, &end);
      // Written as !(x > 0) so that NaN is rejected as well. The upper bound excludes infinity and
      // keeps duration * 1000 in main() well within int64_t.
      if (*end != '\0' || !(o->duration > 0) || o->duration > 86400 * 365) {
        *error = "--duration needs a positive number of seconds";
        return false;
      }
    } else {
      *error = "unknown argument: " + arg;
      return false;
    }
  }
  return true;
}

// The plain application lives next to this program. Its standard input is
// a pipe that ends when the demo does, however the demo ends; the write end
// in *input.
pid_t start_plain_app(int domain, int* input) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  // readlink() does not terminate what it writes, so the length comes from n.
  std::string program(self, static_cast<size_t>(n));
  // Keeps everything up to and including the last slash: "/opt/bin/zomlet-demo" becomes
  // "/opt/bin/zomlet-demo-plain".
  program = program.substr(0, program.rfind('/') + 1) + "zomlet-demo-plain";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  // Converted before the fork so that the child allocates nothing: it is a copy of one thread
  // only, and a lock held by another thread at that moment would stay locked in it.
  const std::string domain_text = std::to_string(domain);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    close(pipe_fds[0]);
    // The child must drop its copy of the write end, or its standard input would never end while
    // it runs.
    close(pipe_fds[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execl(program.c_str(), program.c_str(), domain_text.c_str(), static_cast<char*>(nullptr));
    // _exit() leaves out the exit handlers and the stdio buffers copied from the parent, which
    // would otherwise be run and flushed twice.
    _exit(127);
  }
  // The parent keeps only the write end and never writes to it; its closing is the whole message.
  close(pipe_fds[0]);
  if (pid < 0) close(pipe_fds[1]);
  *input = pid < 0 ? -1 : pipe_fds[1];
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse(argc, argv, &options, &error)) {
    std::fprintf(stderr, "zomlet-demo: %s\n%s", error.c_str(), USAGE);
    return 2;
  }
  if (options.help) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  demo::DemoDomain domain;
  if (!domain.create(options.domain, &error)) {
    std::fprintf(stderr, "zomlet-demo: %s\n", error.c_str());
    DDS::DomainParticipantFactory::shutdown();
    return 1;
  }
  int plain_input = -1;
  // Started only after the domain exists, so the failure path above has no child to stop.
  const pid_t plain = options.plain_app ? start_plain_app(options.domain, &plain_input) : -1;
  if (options.plain_app && plain < 0) std::fprintf(stderr, "zomlet-demo: cannot start the plain application\n");
  std::printf("zomlet-demo running on domain %d (Ctrl-C to stop)\n", options.domain);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  while (!stop_requested) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // tick() gets the time since the start, not the time since the last pass, and passes are
    // somewhat more than 50 ms apart. A duration of 2.5 ends the loop at the first pass with ms >=
    // 2500.
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (options.duration > 0 && ms >= static_cast<int64_t>(options.duration * 1000)) break;
    domain.tick(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (plain > 0) {
    // Its input ends too: a SIGTERM that reached the child between fork and
    // exec ran this program's handler there and was lost (seen when the
    // demo is stopped as it starts), and the child would run on while this
    // program waits for it.
    close(plain_input);
    // A child that has already exited is still unreaped here, so its pid cannot belong to another
    // process yet.
    kill(plain, SIGTERM);
    waitpid(plain, nullptr, 0);
  }
  DDS::DomainParticipantFactory::shutdown();
  return 0;
}
