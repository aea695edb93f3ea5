/*
 * Turns the command line of zomlet-ls into an LsOptions, or into a one-line reason for refusing
 * it. ls_parse_options walks the arguments with getopt_long, hands times and domain ids to strict
 * parsers, and checks combinations of options once the walk is over. The defaults of --domain,
 * --count and --echo (-1, 0 and the empty string) mean "not given", so those values are refused
 * when typed.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

const char* const LS_USAGE =
    "Usage: zomlet-ls [--wait SECONDS] [--json] [--check] [--domain ID] [--topic PATTERN] [--ros] [--help]\n"
    "       zomlet-ls --echo TOPIC [--count N] [--wait SECONDS] [--domain ID]\n"
    "\n"
    "Joins the DDS domain of the zomlet configuration as the monitor does, waits,\n"
    "and lists every described participant with its described data writers and\n"
    "readers: alive state, topic, type, rates, QoS summary, and the type and\n"
    "QoS-match diagnostics against alive entities of other participants.\n"
    "\n"
    "  --wait SECONDS    how long to listen before listing (default 3)\n"
    "  --json            print JSON instead of text\n"
    "  --check           exit 3 when two alive entities of different participants\n"
    "                    conflict, 0 otherwise\n"
    "  --domain ID       join domain ID (0 to 230) instead of the configuration's\n"
    "  --topic PATTERN   list and analyse only topics matching PATTERN (shell\n"
    "                    wildcards: 'demo/*'; the DDS name: 'rt/*')\n"
    "  --ros             print topics and types as ROS 2 names them (rt/chatter as\n"
    "                    /chatter, std_msgs::msg::dds_::String_ as std_msgs/msg/String)\n"
    "  --echo TOPIC      print the samples of TOPIC as JSON lines (writer, source\n"
    "                    timestamp, instance state, data) until --count or SIGINT;\n"
    "                    --wait bounds the wait for a writer whose type can be read\n"
    "  --count N         with --echo: stop after N samples\n"
    "  --help            print this text and exit\n"
    "\n"
    "Reads the same files and environment variables as zomlet: ZOMLET_CONFIG\n"
    "(zomlet.yaml) and ZOMLET_OVRENDDS_CONFIG (the middleware's configuration,\n"
    "which must enable the monitoring subscription).\n"
    "Exit status: 0 listed (no conflict with --check), 1 start-up failed,\n"
    "2 bad arguments, 3 conflict found with --check, 4 no writer on the --echo topic\n"
    "whose type could be read (the reason on standard error).\n";

namespace {

// One day; kWaitError spells out the same bound, so change the two together.
constexpr double kMaxWaitSeconds = 86400.0;
constexpr long kMaxDomainId = 230;  // the middleware's highest domain id

// strtod reports overflow through errno and does not clear it, hence the reset. end == text
// catches text without a number and *end a tail, so "1.5" passes and "3s" does not. isfinite is
// needed for "nan", which would slip through both range comparisons. *seconds is untouched on
// failure.
bool parse_seconds(const char* text, double* seconds) {
  errno = 0;
  char* end = nullptr;
  const double value = strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > kMaxWaitSeconds)
    return false;
  *seconds = value;
  return true;
}

// Base 10 is fixed, so "010" is domain 10, not octal. Refusing negatives keeps -1 free to mean the
// configuration's domain.
bool parse_domain(const char* text, int* domain) {
  errno = 0;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > kMaxDomainId) return false;
  *domain = static_cast<int>(value);
  return true;
}

// Long-only options start at 256, above any character code, so they cannot collide with the ':'
// and '?' that getopt_long returns for errors. --help uses 'h' so that it and -h reach one case.
enum OptionId { kWait = 256, kJson, kCheck, kDomain, kTopic, kEcho, kCount, kRos, kHelp = 'h' };

const struct option kLongOptions[] = {
    {"wait", required_argument, nullptr, kWait},     {"json", no_argument, nullptr, kJson},
    {"check", no_argument, nullptr, kCheck},         {"domain", required_argument, nullptr, kDomain},
    {"topic", required_argument, nullptr, kTopic},   {"help", no_argument, nullptr, kHelp},
    {"echo", required_argument, nullptr, kEcho},     {"count", required_argument, nullptr, kCount},
    {"ros", no_argument, nullptr, kRos},
    {nullptr, 0, nullptr, 0},
};

const char kWaitError[] = "--wait needs a number of seconds between 0 and 86400";

}  // namespace

// Fields are written as options are met, so after false *options may be partly filled. --help does
// not end the walk: a bad argument after it is still an error.
bool ls_parse_options(int argc, char** argv, LsOptions* options, std::string* error) {
  optind = 0;  // glibc: start afresh, as for a new argument vector
  opterr = 0;  // the messages below name the argument themselves
  // "+": stop at the first operand, which is an error here; ":": tell a
  // missing value from an unknown option.
  for (;;) {
    // Index of the element this call reads, saved because optind may have moved past it when an
    // error is reported. For "--json --wait" the second call starts at 2 and leaves optind at 3,
    // yet argv[previous] is still "--wait".
    const int previous = optind == 0 ? 1 : optind;
    const int id = getopt_long(argc, argv, "+:h", kLongOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kJson:
        options->json = true;
        break;
      case kCheck:
        options->check = true;
        break;
      case kRos:
        options->ros_names = true;
        break;
      case kHelp:
        options->help = true;
        break;
      case kWait:
        if (!parse_seconds(optarg, &options->wait_seconds)) {
          *error = kWaitError;
          return false;
        }
        break;
      case kDomain:
        if (!parse_domain(optarg, &options->domain_id)) {
          *error = std::string("--domain needs a domain id between 0 and 230, not '") + optarg + "'";
          return false;
        }
        break;
      case kTopic:
        options->topic_pattern = optarg;
        break;
      case kEcho:
        // An empty topic would read as no --echo at all and start the listing.
        if (*optarg == '\0') {
          *error = "--echo needs a topic name";
          return false;
        }
        options->echo_topic = optarg;
        break;
      case kCount: {
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(optarg, &end, 10);
        // strtoull skips blanks and takes a sign, turning "-1" into the largest value, so the
        // first character must be a digit. Zero is refused because it stands for no bound.
        if (*optarg < '0' || *optarg > '9' || end == optarg || *end != '\0' || errno != 0 || n == 0) {
          *error = std::string("--count needs a number of samples above 0, not '") + optarg + "'";
          return false;
        }
        options->echo_count = n;
        break;
      }
      case ':':
        if (optopt == kWait)
          *error = kWaitError;
        else
          *error = std::string(argv[previous]) + " needs a value";
        return false;
      default:
        *error = std::string("unknown argument: ") + argv[previous];
        return false;
    }
  }
  if (optind < argc) {
    *error = std::string("unknown argument: ") + argv[optind];
    return false;
  }
  if (options->echo_count != 0 && options->echo_topic.empty()) {
    *error = "--count goes with --echo";
    return false;
  }
  // Checked after the walk so that the order of the options does not matter; --wait, --domain and
  // --ros stay allowed with --echo.
  if (!options->echo_topic.empty() && (options->json || options->check || !options->topic_pattern.empty())) {
    *error = "--echo prints samples: --json, --check and --topic are for the listing";
    return false;
  }
  return true;
}
