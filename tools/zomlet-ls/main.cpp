// zomlet-ls: the monitor without a window. Joins the domain through the
// monitor core with zomlet's own configuration, listens for a while, and
// prints what the entity tree would show, with its diagnostics.
//
// SIGINT, SIGTERM and SIGHUP end the wait early: the listing is what was
// heard so far, and the shutdown runs as after a full wait, so that peers
// see the participant leave at once.
//
// Exit status (options.h): 0 listed (and, with --check, no conflict); 1
// start-up failed (the reason on standard error); 2 bad arguments; 3 conflict
// found with --check; 4 no writer on the --echo topic whose type could be read.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "app/config.h"
#include "app/logger.h"
#include "app/middleware_config.h"
#include "echo.h"
#include "monitor/monitor.h"
#include "options.h"
#include "report.h"
#include "snapshot.h"

namespace {

// The stop signals, blocked in every thread (the middleware's threads
// inherit the mask) and taken only by wait_or_stop. One that arrives
// before or after the wait stays pending and does no harm.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Waits `seconds`, or until a stop signal arrives.
void wait_or_stop(double seconds) {
  const sigset_t set = stop_signals();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double end = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 + seconds;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double left = end - (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
    if (left <= 0) return;
    double whole = 0;
    const double fraction = std::modf(left, &whole);
    const timespec timeout{static_cast<time_t>(whole), static_cast<long>(fraction * 1e9)};
    if (sigtimedwait(&set, nullptr, &timeout) >= 0) return;  // a stop signal
    if (errno != EINTR && errno != EAGAIN) return;
  }
}

// The program logger as zomlet configures it, except that console output goes
// to standard error so that it never mixes with the listing.
void create_logger() {
  const ZomletConfig* config = ZOMLET_CONFIG.load();
  DDS::LoggerConfig logging;
  DDS::Logger::copy_default_stdout_config(&logging);
  logging.type = config->logging.type;
  logging.level = config->logging.level;
  logging.path = config->logging.path;
  logging.max_size = config->logging.max_size;
  logging.max_rotation = config->logging.max_rotation;
  logging.max_lifespan = config->logging.max_lifespan;
  logging.console_stream = DDS::LOGGER_STREAM_STDERR;
  logging.name = "ZOMLET";
  ZOMLET_LOG.store(DDS::Logger::create(&logging));
}

void shutdown_sequence() {
  zomlet_monitor_shutdown();
  zomlet_config_shutdown();
  zomlet_logger_shutdown();
  DDS::DomainParticipantFactory::shutdown();
}

int fail(const char* reason) {
  fprintf(stderr, "zomlet-ls: %s\n", reason);
  shutdown_sequence();
  return LS_EXIT_START_UP_FAILED;
}

int run(const LsOptions& options) {
  if (zomlet_set_middleware_config() == nullptr)
    return fail("cannot use the middleware configuration named by ZOMLET_OVRENDDS_CONFIG");
  if (!zomlet_config_init()) return fail("cannot load the program configuration (zomlet.yaml, ZOMLET_CONFIG)");
  if (options.domain_id >= 0) ZOMLET_CONFIG.load()->domain_id = options.domain_id;
  create_logger();
  if (!zomlet_logger_init()) return fail("cannot create the program logger");
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) {
    // The failing step, after the middleware's own reason on the lines
    // before it (a domain that cannot be configured, no participant index
    // left, an interface that does not exist, ...).
    const char* step = zomlet_monitor_failure();
    const std::string reason = "cannot join domain " + std::to_string(ZOMLET_CONFIG.load()->domain_id) + ": " +
                               (step != nullptr ? step : "the monitor could not be created");
    return fail(reason.c_str());
  }

  if (!options.echo_topic.empty()) {
    const int status = ls_echo(monitor, options, stdout);
    shutdown_sequence();
    return status;
  }
  wait_or_stop(options.wait_seconds);

  LsSnapshot snapshot;
  if (!ls_take_snapshot(monitor, options.topic_pattern, &snapshot)) return fail("out of memory");
  if (options.ros_names) ls_use_ros_names(&snapshot);
  if (options.json)
    ls_print_json(snapshot, stdout);
  else
    ls_print_text(snapshot, stdout);
  fflush(stdout);
  shutdown_sequence();
  return options.check && !snapshot.problems.empty() ? LS_EXIT_CONFLICTS : LS_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  LsOptions options;
  std::string error;
  if (!ls_parse_options(argc, argv, &options, &error)) {
    fprintf(stderr, "zomlet-ls: %s\n%s", error.c_str(), LS_USAGE);
    return LS_EXIT_BAD_ARGUMENTS;
  }
  if (options.help) {
    fputs(LS_USAGE, stdout);
    return LS_EXIT_OK;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
