#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const LS_USAGE =
    "Usage: zomlet-ls [--wait SECONDS] [--json] [--check] [--help]\n"
    "\n"
    "Joins the DDS domain of the zomlet configuration as the monitor does, waits,\n"
    "and lists every described participant with its described data writers and\n"
    "readers: alive state, topic, type, rates, QoS summary, and the type and\n"
    "QoS-match diagnostics against alive entities of other participants.\n"
    "\n"
    "  --wait SECONDS  how long to listen before listing (default 3)\n"
    "  --json          print JSON instead of text\n"
    "  --check         exit 1 when two alive entities of different participants\n"
    "                  on the same topic and type conflict, 0 otherwise\n"
    "  --help          print this text and exit\n"
    "\n"
    "Reads the same files and environment variables as zomlet: ZOMLET_CONFIG\n"
    "(zomlet.yaml) and ZOMLET_OVRENDDS_CONFIG (the middleware's configuration,\n"
    "which must enable the monitoring subscription).\n"
    "Exit status: 0 listed (no conflict with --check), 1 conflict found with\n"
    "--check or start-up failed, 2 bad arguments.\n";

namespace {

constexpr double kMaxWaitSeconds = 86400.0;

bool parse_seconds(const char* text, double* seconds) {
  errno = 0;
  char* end = nullptr;
  const double value = strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > kMaxWaitSeconds)
    return false;
  *seconds = value;
  return true;
}

}  // namespace

bool ls_parse_options(int argc, char** argv, LsOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--json") == 0) {
      options->json = true;
    } else if (strcmp(arg, "--check") == 0) {
      options->check = true;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      options->help = true;
    } else if (strcmp(arg, "--wait") == 0 || strncmp(arg, "--wait=", 7) == 0) {
      const char* value = arg[6] == '=' ? arg + 7 : (i + 1 < argc ? argv[++i] : nullptr);
      if (value == nullptr || !parse_seconds(value, &options->wait_seconds)) {
        *error = "--wait needs a number of seconds between 0 and 86400";
        return false;
      }
    } else {
      *error = std::string("unknown argument: ") + arg;
      return false;
    }
  }
  return true;
}
