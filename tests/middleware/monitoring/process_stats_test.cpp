// The process sampler against what the kernel reports directly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "middleware/monitoring/process_stats.h"

namespace {

// Checks sampled CPU times and memory sizes against the kernel's own figures, mostly by reading
// those before and after a sample and expecting the sampled value in between. Times are brought to
// whole nanoseconds so that the two sources compare as integers, and the burn functions force a
// known minimum of CPU time where a test needs one. The kernel figures cover the whole process, so
// work in other threads counts as well.
uint64_t ns_of(const DDS::Duration_t& d) { return static_cast<uint64_t>(d.sec) * 1000000000ull + d.nanosec; }

uint64_t ns_of(const timeval& tv) {
  return static_cast<uint64_t>(tv.tv_sec) * 1000000000ull + static_cast<uint64_t>(tv.tv_usec) * 1000ull;
}

rusage usage_now() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru;
}

// A value in kB from /proc/self/status ("VmRSS", "VmSize").
uint64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon check makes the key match as a whole: "VmS" would not match "VmSize:". strtoull
  // skips the blanks before the number and stops at the unit.
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0 && line[std::strlen(key)] == ':') return std::strtoull(line.c_str() + std::strlen(key) + 1, nullptr, 10);
  return 0;
}

// Runs until the process's user time itself has grown by ns, so the minimum holds on a fast or a
// loaded machine alike. The volatile variable keeps the compiler from dropping the arithmetic.
void burn_user_cpu(uint64_t ns) {
  uint64_t start = ns_of(usage_now().ru_utime);
  volatile uint64_t x = 1;
  while (ns_of(usage_now().ru_utime) - start < ns)
    for (int i = 0; i < 100000; ++i) x = x * 6364136223846793005ull + 1;
}

// The same scheme for kernel time: the loop body is little more than system calls, so the time is
// spent inside the kernel.
void burn_kernel_cpu(uint64_t ns) {
  uint64_t start = ns_of(usage_now().ru_stime);
  while (ns_of(usage_now().ru_stime) - start < ns)
    for (int i = 0; i < 1000; ++i) (void)getppid(), (void)usage_now();
}

TEST(ProcessStatistics, CpuTimesLieBetweenGetrusageCallsAround) {
  DDS::monitoring::ProcessStatisticsSampler sampler;
  burn_user_cpu(20000000);
  rusage before = usage_now();
  DDSMonitoring::ProcessStatistics s{};
  ASSERT_TRUE(sampler.sample(&s));
  rusage after = usage_now();
  EXPECT_GE(ns_of(s.user_cpu_time), ns_of(before.ru_utime));
  EXPECT_LE(ns_of(s.user_cpu_time), ns_of(after.ru_utime));
  EXPECT_GE(ns_of(s.kernel_cpu_time), ns_of(before.ru_stime));
  EXPECT_LE(ns_of(s.kernel_cpu_time), ns_of(after.ru_stime));
  // The range checks above cannot see a missing carry: 0 s with 1200000000 ns gives the same total
  // as 1 s with 200000000 ns.
  EXPECT_LT(s.user_cpu_time.nanosec, 1000000000u);
  EXPECT_LT(s.kernel_cpu_time.nanosec, 1000000000u);
}

TEST(ProcessStatistics, ChangeIsTheDifferenceBetweenConsecutiveSamples) {
  DDS::monitoring::ProcessStatisticsSampler sampler;
  DDSMonitoring::ProcessStatistics first{}, second{};
  ASSERT_TRUE(sampler.sample(&first));
  burn_user_cpu(30000000);
  burn_kernel_cpu(10000000);
  ASSERT_TRUE(sampler.sample(&second));
  EXPECT_EQ(ns_of(second.user_cpu_time_change), ns_of(second.user_cpu_time) - ns_of(first.user_cpu_time));
  EXPECT_EQ(ns_of(second.kernel_cpu_time_change), ns_of(second.kernel_cpu_time) - ns_of(first.kernel_cpu_time));
  // Both burns lie wholly between the two samples, so their full length is a lower bound for the
  // change.
  EXPECT_GE(ns_of(second.user_cpu_time_change), 30000000u);
  EXPECT_GE(ns_of(second.kernel_cpu_time_change), 10000000u);
}

TEST(ProcessStatistics, FirstChangeCountsFromConstruction) {
  burn_user_cpu(20000000);
  DDS::monitoring::ProcessStatisticsSampler sampler;
  DDSMonitoring::ProcessStatistics s{};
  ASSERT_TRUE(sampler.sample(&s));
  // The CPU burnt before the sampler existed is not part of the change.
  EXPECT_LT(ns_of(s.user_cpu_time_change), ns_of(s.user_cpu_time));
  // A sampler that counted from process start would report at least the 20 ms burnt above.
  EXPECT_LT(ns_of(s.user_cpu_time_change), 20000000u);
}

TEST(ProcessStatistics, MemoryMatchesProcStatus) {
  DDS::monitoring::ProcessStatisticsSampler sampler;
  DDSMonitoring::ProcessStatistics s{};
  uint64_t rss_before = status_kb("VmRSS") * 1024, size_before = status_kb("VmSize") * 1024;
  ASSERT_TRUE(sampler.sample(&s));
  uint64_t rss_after = status_kb("VmRSS") * 1024, size_after = status_kb("VmSize") * 1024;
  // Reading /proc/self/status may itself touch a few pages.
  const uint64_t slack = 1u << 20;
  EXPECT_GE(s.physical_memory_bytes + slack, rss_before);
  EXPECT_LE(s.physical_memory_bytes, rss_after + slack);
  EXPECT_GE(s.total_memory_bytes + slack, size_before);
  EXPECT_LE(s.total_memory_bytes, size_after + slack);
  EXPECT_GT(s.total_memory_bytes, s.physical_memory_bytes);
}

TEST(ProcessStatistics, MemoryFollowsAnAllocationThatIsTouched) {
  DDS::monitoring::ProcessStatisticsSampler sampler;
  DDSMonitoring::ProcessStatistics before{}, after{};
  ASSERT_TRUE(sampler.sample(&before));
  const size_t size = 64u << 20;
  std::vector<char> block(size);
  // One write in every 4096 bytes reaches each page of that size, so the block becomes resident
  // and not merely reserved.
  for (size_t i = 0; i < size; i += 4096) block[i] = static_cast<char>(i);
  ASSERT_TRUE(sampler.sample(&after));
  // At least 60 of the 64 MiB must show up; the 4 MiB allowance covers memory the process gives
  // back in the meantime.
  EXPECT_GE(after.physical_memory_bytes, before.physical_memory_bytes + size - (4u << 20));
  EXPECT_GE(after.total_memory_bytes, before.total_memory_bytes + size - (4u << 20));
  volatile char sink = block[size / 2];
  (void)sink;
}

}  // namespace
