// Command line of zomlet-ls.
#pragma once
#include <cstdint>
#include <string>

struct LsOptions {
  double wait_seconds = 3.0;
  bool json = false;
  bool check = false;
  bool help = false;
  int domain_id = -1;         // --domain; -1: the configuration's
  std::string topic_pattern;  // --topic (fnmatch); empty: every topic
  std::string echo_topic;     // --echo: print this topic's samples instead of listing
  uint64_t echo_count = 0;    // --count: stop after this many samples (0: no bound)
  bool ros_names = false;     // --ros: topics and types as ROS 2 names them
};

// Exit statuses; kept apart so that a script can tell a conflict from a
// listing that never happened.
constexpr int LS_EXIT_OK = 0;
constexpr int LS_EXIT_START_UP_FAILED = 1;
constexpr int LS_EXIT_BAD_ARGUMENTS = 2;
constexpr int LS_EXIT_CONFLICTS = 3;  // with --check only
constexpr int LS_EXIT_NO_TYPE = 4;    // with --echo: no writer on the topic whose type could be read

extern const char* const LS_USAGE;

// False with the reason in *error for an argument it does not understand.
// Uses getopt_long's global state (resets it first), so one thread at a time.
bool ls_parse_options(int argc, char** argv, LsOptions* options, std::string* error);
