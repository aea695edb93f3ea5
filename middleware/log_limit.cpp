/*
 * Admits messages up to a burst per window, which opens with an admitted message rather than at
 * fixed times.
 */
#include "middleware/log_limit.h"

namespace DDS {

bool LogLimit::admit(uint64_t* suppressed) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  // With burst 2 and a 10-second window, messages at 0, 1, 5 and 10 seconds give yes, yes, no,
  // yes, the last reporting 1 suppressed.
  if (admitted_ == 0 || now - window_start_ >= std::chrono::seconds(window_seconds_)) {
    window_start_ = now;
    admitted_ = 0;
  }
  if (admitted_ >= burst_) {
    ++suppressed_;
    return false;
  }
  ++admitted_;
  if (suppressed != nullptr) *suppressed = suppressed_;
  suppressed_ = 0;
  return true;
}

}  // namespace DDS
