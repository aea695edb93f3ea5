// A bound on how often one kind of message is written, so that a flood of
// bad input from the network never floods the log.
//
// At most `burst` messages are admitted per window of `window_seconds`; the
// ones refused meanwhile are counted, and the next admitted one learns how
// many there were, to say so in its line. Thread-safe; constant-initialised,
// so a function-local or namespace-scope static needs no start-up order.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

namespace DDS {

class LogLimit {
 public:
  constexpr LogLimit(uint32_t burst, uint32_t window_seconds) : burst_(burst), window_seconds_(window_seconds) {}
  LogLimit(const LogLimit&) = delete;
  LogLimit& operator=(const LogLimit&) = delete;

  // True when a message may be written now. *suppressed (when given) is set
  // to the number of messages refused since the last admitted one.
  bool admit(uint64_t* suppressed = nullptr);

 private:
  const uint32_t burst_;
  const uint32_t window_seconds_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point window_start_{};
  uint32_t admitted_ = 0;    // in the current window
  uint64_t suppressed_ = 0;  // since the last admitted message
};

}  // namespace DDS
