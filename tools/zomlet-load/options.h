// Command line of zomlet-load.
#pragma once
#include <cstdint>
#include <string>

namespace load {

struct Options {
  int processes = 1;
  int participants = 100;       // per process
  int writers = 50;             // per participant
  int readers = 50;             // per participant
  int topics = 0;               // 0: one topic per writer of the whole load
  int domain = 0;
  int rate = 2;                 // mean samples per second and writer
  bool steady = false;          // the same count every second
  int period = 1;               // statistics period, seconds
  int description_period = 5;   // seconds
  int fast_writer = 0;          // > 0: one more writer (process 0, first participant) at this many samples/s
  double churn = 0;             // > 0: participants replaced every this many seconds
  double duration = 0;          // > 0: stop after this many seconds
  std::string tag;              // Cyclone discovery tag; empty: none
  std::string config;           // middleware configuration to use instead of the generated one
  bool help = false;

  int64_t endpoints() const {
    return static_cast<int64_t>(processes) * participants * (writers + readers);
  }
};

extern const char* const USAGE;

// False with the reason in error.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

}  // namespace load
