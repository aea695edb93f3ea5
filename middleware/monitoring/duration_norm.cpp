#include "middleware/monitoring/duration_norm.h"

#include <cstdint>

namespace DDS {
namespace monitoring {

Duration_t normalize_duration(const Duration_t& d) {
  // Same value as DDS::DURATION_INFINITE, kept here so that this stays a
  // pure function without a dependency on the DCPS layer.
  constexpr int32_t kInfiniteSec = INT32_MAX;
  constexpr uint32_t kInfiniteNsec = UINT32_MAX;
  if (d.sec == kInfiniteSec) return Duration_t{kInfiniteSec, kInfiniteNsec};
  return d;
}

}  // namespace monitoring
}  // namespace DDS
