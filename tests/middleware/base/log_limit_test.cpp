// The log limit: a burst per window, then a count of what was refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "middleware/log_limit.h"

namespace {

TEST(LogLimit, AdmitsABurstPerWindowAndCountsTheRest) {
  DDS::LogLimit limit(3, 1);
  uint64_t suppressed = 99;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(limit.admit(&suppressed)) << i;
    EXPECT_EQ(suppressed, 0u);
  }
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limit.admit(&suppressed));
  // The window is measured on the steady clock: only time passing opens the next.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(limit.admit(&suppressed)) << "a new window";
  EXPECT_EQ(suppressed, 1000u) << "the admitted message learns how many were refused";
  EXPECT_TRUE(limit.admit(&suppressed));
  EXPECT_EQ(suppressed, 0u);
}

TEST(LogLimit, ThreadsTogetherGetOneBurst) {
  DDS::LogLimit limit(50, 60);
  std::vector<std::thread> threads;
  std::atomic<int> admitted{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        if (limit.admit()) ++admitted;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 50);
}

}  // namespace
