// Resource use of this process, as published in the statistics of every
// participant: user and kernel CPU time (getrusage) with their change since
// the previous sample, resident memory and virtual size (/proc/self/statm).
#pragma once
#include <cstdint>

#include "types/monitoring_types.h"

namespace DDS {
namespace monitoring {

// One sampler per publishing period: the first sample's change is counted
// from the sampler's construction. Not thread-safe; use from one thread.
class ProcessStatisticsSampler {
 public:
  ProcessStatisticsSampler();

  // Fills every member of *out. The CPU times always come from getrusage;
  // when /proc cannot be read the memory members are 0 and false is
  // returned.
  bool sample(DDSMonitoring::ProcessStatistics* out);

 private:
  uint64_t prev_user_ns_ = 0;
  uint64_t prev_kernel_ns_ = 0;
};

// The process's CPU times in nanoseconds (getrusage(RUSAGE_SELF)).
void process_cpu_times(uint64_t* user_ns, uint64_t* kernel_ns);
// Resident and virtual memory in bytes, from /proc/self/statm. False (and
// zeros) when it cannot be read.
bool process_memory(uint64_t* physical_bytes, uint64_t* total_bytes);

}  // namespace monitoring
}  // namespace DDS
