// Infinite durations in their various spellings become DURATION_INFINITE
// (the one normalisation the QoS mapping and derived descriptions share);
// finite ones pass unchanged, except that nanoseconds past a second are
// clamped.
#include <gtest/gtest.h>

#include "middleware/dcps/qos_util.h"

namespace {

struct Case {
  const char* what;
  DDS::Duration_t in;
  DDS::Duration_t out;
};

const Case kCases[] = {
    {"dds infinite", {0x7fffffff, 0xffffffffu}, {0x7fffffff, 0xffffffffu}},
    {"nanoseconds 0x7fffffff", {0x7fffffff, 0x7fffffffu}, {0x7fffffff, 0xffffffffu}},
    {"after a nanosecond round trip", {0x7fffffff, 500000000u}, {0x7fffffff, 0xffffffffu}},
    {"nanoseconds 999999999", {0x7fffffff, 999999999u}, {0x7fffffff, 0xffffffffu}},
    {"nanoseconds 0", {0x7fffffff, 0u}, {0x7fffffff, 0xffffffffu}},
    {"zero", {0, 0u}, {0, 0u}},
    {"one and a half seconds", {1, 500000000u}, {1, 500000000u}},
    {"largest finite seconds", {0x7ffffffe, 999999999u}, {0x7ffffffe, 999999999u}},
    {"invalid nanoseconds on a finite value", {5, 0xffffffffu}, {5, 999999999u}},
    {"negative", {-1, 0u}, {-1, 0u}},
};

TEST(DurationNormalization, Table) {
  for (const Case& c : kCases) {
    DDS::Duration_t got = DDS::dcps::normalise(c.in);
    EXPECT_EQ(got.sec, c.out.sec) << c.what;
    EXPECT_EQ(got.nanosec, c.out.nanosec) << c.what;
  }
}

}  // namespace
