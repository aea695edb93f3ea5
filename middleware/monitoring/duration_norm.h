// Durations received from other DDS implementations, brought to the one
// spelling of infinity the monitor understands.
//
// Implementations spell an infinite duration differently: {0x7fffffff,
// 0xffffffff} (the DDSI value), {0x7fffffff, 0x7fffffff}, or whatever
// seconds-0x7fffffff value a round trip through a 64-bit nanosecond count
// leaves behind. No finite duration has 0x7fffffff seconds in practice, so
// every such value is infinity. Everything else is returned unchanged.
#pragma once
#include "types/monitoring_types.h"

namespace DDS {
namespace monitoring {

Duration_t normalize_duration(const Duration_t& d);

}  // namespace monitoring
}  // namespace DDS
