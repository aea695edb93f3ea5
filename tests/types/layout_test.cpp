// Every record's C++ layout (as the compiler lays out types/monitoring_types.h)
// equals the layout the middleware computes from the record's metadata array,
// reached through the family's get_instance: samples the type supports make,
// fill and free are read member by member by the program's code.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "types/typesupport_family.h"

namespace {

struct LayoutCase {
  const char* name;
  DDS::TypeSupport* (*get_instance)();
  size_t size;
  size_t alignment;
  std::vector<std::pair<const char*, size_t>> members;  // name, offset
};

const std::vector<LayoutCase>& layout_cases() {
  static const std::vector<LayoutCase> cases = {
#include "types_gen/layout_cases.inc"
  };
  return cases;
}

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

bool is_statistics_type(const std::string& name) {
  return std::regex_match(name, std::regex("DDSMonitoring::Simple.*EntityStatistics"));
}

TEST(RecordLayout, CoversEveryRecord) { EXPECT_EQ(layout_cases().size(), 54u); }

class RecordLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RecordLayout, MatchesTheMiddlewareLayout) {
  const LayoutCase& c = GetParam();
  const DDS::TypeSupport* ts = c.get_instance();
  ASSERT_NE(ts, nullptr) << "the middleware rejected the metadata of " << c.name;
  EXPECT_EQ(DDS::TypeSupport::get_sample_size(ts), c.size);
  EXPECT_EQ(DDS::TypeSupport::get_sample_alignment(ts), c.alignment);
  ASSERT_EQ(DDS::TypeSupport::get_member_count(ts), c.members.size());
  for (uint32_t i = 0; i < c.members.size(); ++i) {
    const char* name = DDS::TypeSupport::get_member_name(ts, i);
    ASSERT_NE(name, nullptr) << "member " << i;
    EXPECT_STREQ(name, c.members[i].first) << "member " << i;
    EXPECT_EQ(DDS::TypeSupport::get_member_offset(ts, i), c.members[i].second) << c.members[i].first;
  }
  EXPECT_EQ(DDS::TypeSupport::is_keyed(ts), is_statistics_type(c.name));
}

INSTANTIATE_TEST_SUITE_P(AllRecords, RecordLayout, ::testing::ValuesIn(layout_cases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& p) {
                           return std::regex_replace(std::string(p.param.name), std::regex("::"), "_");
                         });

}  // namespace
