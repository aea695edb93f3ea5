/*
 * Turns the command line into an Options and holds the help text. Whole-number options are
 * described by a table of names, fields and ranges, while the rest have branches of their own in
 * parse_options(). Each value is checked as it is read, and the first bad one ends the parse with
 * false and a message in *error; fields set before that keep their new values, so the result is
 * only meaningful after true. A last check refuses a load with no endpoints.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace load {

const char* const USAGE =
    "Usage: zomlet-load [options]\n"
    "\n"
    "Starts a load on a DDS domain for zomlet: N processes, each with P\n"
    "participants of our middleware, each participant with W writers and R\n"
    "readers on T topics, publishing its monitoring descriptions and statistics.\n"
    "Every writer writes a burst once a second, in the middle of its\n"
    "participant's statistics period; the burst size changes every second\n"
    "unless --steady is given; SIGUSR1 switches between steady and changing\n"
    "sizes. Readers take what they receive every second.\n"
    "Prints \"READY <endpoints>\" once every process has made its entities, and\n"
    "runs until SIGINT or SIGTERM (or --duration), then stops every process.\n"
    "\n"
    "  --processes N          processes (default 1; at most 18 on one domain)\n"
    "  --participants P       participants per process (default 100)\n"
    "  --writers W            writers per participant (default 50)\n"
    "  --readers R            readers per participant (default 50)\n"
    "  --topics T             topics; writer i of the load uses topic i mod T and\n"
    "                         reader i the topic of the next participant's writer i\n"
    "                         (default: one topic per writer)\n"
    "  --rate HZ              mean samples per second and writer (default 2; 0: none)\n"
    "  --steady               the same number of samples every second\n"
    "  --period S             statistics period in seconds (default 1)\n"
    "  --description-period S descriptions published again every S seconds (default 5)\n"
    "  --fast-writer HZ       one more writer, on topic zomlet_load/fast in the first\n"
    "                         participant, writing HZ samples/s evenly (default: none)\n"
    "  --churn S              every S seconds, replace every participant (and its\n"
    "                         endpoints) by a new one (default: never)\n"
    "  --domain ID            DDS domain (default 0)\n"
    "  --tag TAG              Cyclone discovery tag of the generated configuration\n"
    "  --config FILE          middleware configuration to use instead of the\n"
    "                         generated loopback one (it must publish monitoring)\n"
    "  --duration SECONDS     stop after this long (default: until interrupted)\n"
    "  --help                 print this text and exit\n"
    "\n"
    "The generated middleware configuration is loopback-only (interface lo, no\n"
    "multicast, peer 127.0.0.1), publishes monitoring and does not subscribe to it.\n";

namespace {

// Accepts text only if all of it is one decimal number from low to high, both included, and leaves
// *out alone otherwise. "" and "abc" stop at the first character and "12x" at the x. errno is
// cleared first because strtol() sets it on overflow but does not reset it on success. The bounds
// must fit an int, or the cast would change the value.
bool integer(const char* text, long low, long high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

// Needs no errno: an overflowing number comes back as infinity and fails the upper bound, and
// !(value > 0) also catches NaN. The bound of a year keeps later conversions to clock ticks in
// range, being about 3.2e16 in nanoseconds against a 64-bit limit of 9.2e18.
bool seconds(const char* text, double* out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || value > 86400.0 * 365) return false;
  *out = value;
  return true;
}

// The tag goes into a YAML file and a Cyclone XML element unquoted.
const char kTagCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";

// The pointer to member lets one loop fill any int field of Options. Both bounds are inclusive and
// also appear in the error message.
struct IntegerOption {
  const char* name;
  int Options::*field;
  long low;
  long high;
};

// A further whole-number option needs a row here, an int field in Options and a line in USAGE.
// --topics and --fast-writer start at 1 because the load treats 0 in those fields as not given.
const IntegerOption kIntegers[] = {
    {"--processes", &Options::processes, 1, 18},
    {"--participants", &Options::participants, 1, 1000},
    {"--writers", &Options::writers, 0, 10000},
    {"--readers", &Options::readers, 0, 10000},
    {"--topics", &Options::topics, 1, std::numeric_limits<int>::max()},
    {"--rate", &Options::rate, 0, 10000},
    {"--period", &Options::period, 1, 3600},
    {"--description-period", &Options::description_period, 1, 3600},
    {"--domain", &Options::domain, 0, 230},
    {"--fast-writer", &Options::fast_writer, 1, 100000},
};

}  // namespace

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options without a value are handled before the test for a missing one, so they may come
    // last. Their continue also skips the extra ++i at the end of the loop.
    if (arg == "--help" || arg == "-h") {
      o->help = true;
      continue;
    }
    if (arg == "--steady") {
      o->steady = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument: " + arg;
      return false;
    }
    const char* value = argv[i + 1];
    bool known = false;
    bool valid = false;
    for (const IntegerOption& option : kIntegers) {
      if (arg != option.name) continue;
      known = true;
      // When an option is repeated, the last value wins, as each one overwrites the same field.
      valid = integer(value, option.low, option.high, &(o->*option.field));
      if (!valid)
        *error = arg + " needs a whole number between " + std::to_string(option.low) + " and " +
                 std::to_string(option.high);
    }
    if (arg == "--churn" || arg == "--duration") {
      known = true;
      valid = seconds(value, arg == "--churn" ? &o->churn : &o->duration);
      if (!valid) *error = arg + " needs a positive number of seconds";
    } else if (arg == "--tag") {
      known = true;
      o->tag = value;
      // npos means that no character outside the allowed set was found; "a b" fails at the space.
      valid = !o->tag.empty() && o->tag.find_first_not_of(kTagCharacters) == std::string::npos;
      if (!valid) *error = "--tag needs letters, digits, '_' or '-'";
    } else if (arg == "--config") {
      known = true;
      o->config = value;
      valid = !o->config.empty();
      if (!valid) *error = "--config needs a file name";
    }
    // Tested before `valid`, which is false for an unknown argument too and would end the parse
    // without a message.
    if (!known) {
      *error = "unknown argument: " + arg;
      return false;
    }
    if (!valid) return false;
    // Steps over the value just used; the loop's own ++i steps over the option name.
    ++i;
  }
  // Neither count can be negative, so a sum of 0 means both are 0. LoadProcess depends on this:
  // the larger of the two is its stride, which is therefore at least 1.
  if (o->writers + o->readers == 0) {
    *error = "nothing to do: --writers and --readers are both 0";
    return false;
  }
  return true;
}

}  // namespace load
