/*
 * Reads CPU time and memory use of the process from the operating system and converts them into
 * the published form. The sampler remembers the CPU times of its last reading and reports the
 * difference, while memory is given as it stands at the call.
 */
#include "middleware/monitoring/process_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace DDS {
namespace monitoring {
namespace {

// Seconds and microseconds are brought to nanoseconds: 2 s and 500000 us give 2500000000.
uint64_t timeval_ns(const timeval& tv) {
  return static_cast<uint64_t>(tv.tv_sec) * 1000000000ull + static_cast<uint64_t>(tv.tv_usec) * 1000ull;
}

// Splits 2500000000 ns into 2 s and 500000000 ns. The remainder is always below one second, even
// when the seconds are capped.
Duration_t duration_of(uint64_t ns) {
  uint64_t sec = ns / 1000000000ull;
  if (sec > static_cast<uint64_t>(INT32_MAX)) sec = INT32_MAX;  // 68 years of CPU
  return Duration_t{static_cast<int32_t>(sec), static_cast<uint32_t>(ns % 1000000000ull)};
}

}  // namespace

void process_cpu_times(uint64_t* user_ns, uint64_t* kernel_ns) {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    *user_ns = *kernel_ns = 0;
    return;
  }
  *user_ns = timeval_ns(ru.ru_utime);
  *kernel_ns = timeval_ns(ru.ru_stime);
}

bool process_memory(uint64_t* physical_bytes, uint64_t* total_bytes) {
  *physical_bytes = *total_bytes = 0;
  // statm counts in pages, so the page size is needed to get bytes: 250 pages of 4096 bytes are
  // 1024000 bytes.
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return false;
  unsigned long long size = 0, resident = 0;
  // The first two fields are the total program size and the resident set, in that order. Both must
  // parse, or the outputs keep the zeros set at the start.
  int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (n != 2) return false;
  *total_bytes = size * static_cast<uint64_t>(page);
  *physical_bytes = resident * static_cast<uint64_t>(page);
  return true;
}

ProcessStatisticsSampler::ProcessStatisticsSampler() { process_cpu_times(&prev_user_ns_, &prev_kernel_ns_); }

bool ProcessStatisticsSampler::sample(DDSMonitoring::ProcessStatistics* out) {
  uint64_t user = 0, kernel = 0;
  process_cpu_times(&user, &kernel);
  // getrusage is monotonic per process; guard anyway so that a change is
  // never a huge wrapped number.
  out->user_cpu_time = duration_of(user);
  out->user_cpu_time_change = duration_of(user >= prev_user_ns_ ? user - prev_user_ns_ : 0);
  out->kernel_cpu_time = duration_of(kernel);
  out->kernel_cpu_time_change = duration_of(kernel >= prev_kernel_ns_ ? kernel - prev_kernel_ns_ : 0);
  // Moved only after both changes are computed, so that the next sample counts from this reading.
  prev_user_ns_ = user;
  prev_kernel_ns_ = kernel;
  return process_memory(&out->physical_memory_bytes, &out->total_memory_bytes);
}

}  // namespace monitoring
}  // namespace DDS
