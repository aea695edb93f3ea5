// Presentation rules shared by the entity tree and zomlet-ls: participant
// labels, rates, and the views' built-in rule.
#include <gtest/gtest.h>

#include <cstring>

#include "monitor/entity_view.h"

namespace {

// Checks the presentation rules on hand-built records, without joining a domain. Labels come from
// user data made by user_data, whose size follows the text unless a test passes its own, so that
// the announced size and the stored octets can disagree. Rates are first computed straight from
// statistics, then through the view functions, which also weigh whether the entity is alive and
// how old its figures are. The current time is passed in as a number, so staleness is tested
// without sleeping.
DDS::UserDataQosPolicy user_data(const char* text, int32_t size = -1) {
  DDS::UserDataQosPolicy data{};
  const size_t n = strnlen(text, sizeof data.value);
  memcpy(data.value, text, n);
  data.size = size >= 0 ? size : static_cast<int32_t>(n);
  return data;
}

TEST(ParticipantLabel, NamespaceThenNameFromTheUserDataTokens) {
  struct Case {
    const char* user_data;
    const char* label;
  };
  // The label is the namespace directly followed by the name, whatever the order of the tokens:
  // "/" and "talker" give "/talker". A key must match as a whole, so "names=a" and "xname=a" are
  // ignored and the label has no parentheses.
  const Case cases[] = {
      {"name=talker;namespace=/;", "Participant (/talker)"},
      {"name=talker", "Participant (talker)"},
      {"namespace=/ns", "Participant (/ns)"},
      {"namespace=;name=x", "Participant (x)"},  // an empty namespace still counts as found
      {"namespace=", "Participant ()"},
      {"enclave=/;", "Participant"},
      {";;name=a;;name=b;;", "Participant (b)"},  // a later token replaces an earlier one
      {"names=a;namespaces=b", "Participant"},
      {"xname=a", "Participant"},
  };
  for (const Case& c : cases) {
    const DDS::UserDataQosPolicy data = user_data(c.user_data);
    char label[PARTICIPANT_LABEL_CAPACITY] = "";
    ASSERT_TRUE(participant_label(&data, label, sizeof label)) << c.user_data;
    EXPECT_STREQ(label, c.label) << c.user_data;
  }
}

TEST(ParticipantLabel, EmptyUserDataGivesNoLabelAndTextStopsAtNul) {
  char label[PARTICIPANT_LABEL_CAPACITY] = "kept";
  // The text is stored but the announced size is 0, and the size decides. The label buffer must
  // then stay as it was.
  const DDS::UserDataQosPolicy empty = user_data("name=x", 0);
  EXPECT_FALSE(participant_label(&empty, label, sizeof label));
  EXPECT_STREQ(label, "kept");

  DDS::UserDataQosPolicy with_nul = user_data("name=a");
  // "name=a" takes octets 0 to 5 and octet 6 stays zero. The second token fills octets 7 to 12, so
  // a size of 13 covers both and a reader that ignored the NUL would show b.
  memcpy(with_nul.value + 7, "name=b", 6);  // after the NUL
  with_nul.size = 13;
  ASSERT_TRUE(participant_label(&with_nul, label, sizeof label));
  EXPECT_STREQ(label, "Participant (a)");

  DDS::UserDataQosPolicy full{};  // 256 octets, no NUL at all
  memcpy(full.value, "name=", 5);
  memset(full.value + 5, 'n', sizeof full.value - 5);
  full.size = 256;
  ASSERT_TRUE(participant_label(&full, label, sizeof label));
  // The name is 256 - 5 = 251 characters long and "Participant ()" adds 14, so the label capacity
  // must be at least 266 with the terminator.
  EXPECT_EQ(strlen(label), strlen("Participant ()") + 251);
}

TEST(Rates, ChangeOrTotalDividedByThePeriod) {
  DDSMonitoring::SimpleDataWriterEntityStatistics writer{};
  writer.period = {5, 0};
  writer.sent_sample_count_change = 50;
  writer.sent_sample_bytes_change = 5000;
  writer.sent_sample_count = 1000;
  writer.sent_sample_bytes = 12;
  EntityRates rates{};
  ASSERT_EQ(writer_rates(&writer, false, &rates), RateStatus::ok);
  EXPECT_EQ(rates.samples, 10u);
  EXPECT_EQ(rates.bytes, 1000u);
  // With true the running totals are used, still divided by one period and not by the entity's
  // lifetime: 1000 / 5 = 200, and 12 / 5 gives 2 because the fraction is dropped.
  ASSERT_EQ(writer_rates(&writer, true, &rates), RateStatus::ok);
  EXPECT_EQ(rates.samples, 200u);
  EXPECT_EQ(rates.bytes, 2u);

  DDSMonitoring::SimpleDataReaderEntityStatistics reader{};
  reader.period = {1, 2000000000};  // nanoseconds add whole seconds: 3 s
  reader.recv_sample_count_change = 9;
  ASSERT_EQ(reader_rates(&reader, false, &rates), RateStatus::ok);
  EXPECT_EQ(rates.samples, 3u);
  EXPECT_EQ(reader_rates(nullptr, false, &rates), RateStatus::none);
}

TEST(Rates, PeriodsBelowOneSecondAreInvalid) {
  // The nanoseconds are added before the check: {-2, 1000000000} comes to -1 s. {0, 999999999} is
  // just short of one second and would be a zero divisor in whole seconds.
  const DDS::Duration_t periods[] = {{0, 0}, {0, 999999999}, {-1, 0}, {-2, 1000000000}};
  for (const DDS::Duration_t& period : periods) {
    DDSMonitoring::SimpleDataWriterEntityStatistics writer{};
    writer.period = period;
    // The 7s are markers: a rejected period must leave the caller's figures untouched.
    EntityRates rates{7, 7};
    EXPECT_EQ(writer_rates(&writer, false, &rates), RateStatus::invalid_period) << period.sec << " " << period.nanosec;
    EXPECT_EQ(rates.samples, 7u);
  }
}

// What the views show: current figures only. An entity that left, or
// whose statistics stopped for more than two of its periods (a killed
// publisher), has none to show.
TEST(Rates, OnlyCurrentFiguresAreShown) {
  struct Case {
    const char* why;
    bool alive;
    int32_t period_sec;
    int64_t age_ms;  // since the statistics arrived
    RateStatus expected;
  };
  // The limit is twice the entity's own period and includes the boundary: 2000 ms passes for a
  // period of 1 s and 2001 ms does not, while 5 s allows 10000 ms, so 9000 ms passes.
  const Case cases[] = {
      {"fresh", true, 1, 0, RateStatus::ok},
      {"two periods old: the next one may be on its way", true, 1, 2000, RateStatus::ok},
      {"beyond two periods", true, 1, 2001, RateStatus::stale},
      {"a longer period waits longer", true, 5, 9000, RateStatus::ok},
      {"left the domain", false, 1, 0, RateStatus::stale},
      {"an invalid period stays invalid", true, 0, 0, RateStatus::invalid_period},
  };
  const int64_t now = 1000000;
  for (const Case& c : cases) {
    DDSMonitoring::SimpleDataWriterEntityStatistics statistics{};
    statistics.period = {c.period_sec, 0};
    statistics.sent_sample_count_change = 10;
    DataWriterInfo writer{};
    writer.alive = c.alive;
    writer.statistics = &statistics;
    // Backdates the arrival from the fixed time, so an age of 2001 ms is exact and does not depend
    // on the machine's speed.
    writer.statistics_ms = now - c.age_ms;
    EntityRates rates{};
    EXPECT_EQ(writer_view_rates(&writer, false, now, &rates), c.expected) << c.why;
    DDSMonitoring::SimpleDataReaderEntityStatistics reader_statistics{};
    reader_statistics.period = statistics.period;
    DataReaderInfo reader{};
    reader.alive = c.alive;
    reader.statistics = &reader_statistics;
    reader.statistics_ms = writer.statistics_ms;
    EXPECT_EQ(reader_view_rates(&reader, false, now, &rates), c.expected) << c.why;
  }
  // A live writer whose statistics have not arrived reports none, which is kept apart from stale.
  DataWriterInfo without{};
  without.alive = true;
  EntityRates rates{};
  EXPECT_EQ(writer_view_rates(&without, false, now, &rates), RateStatus::none);
}

TEST(ViewBuiltin, KindBit0x40OrTypePrefix) {
  struct Case {
    uint8_t kind_byte;
    const char* type;
    bool builtin;
  };
  // This rule is wider than entity_key_is_builtin, which says false for 0x42: here bit 0x40 alone
  // is enough. The type name counts only if it begins with rcl_interfaces, and a null type leaves
  // the decision to the kind byte.
  const Case cases[] = {
      {0x02, "std_msgs::msg::dds_::String_", false},
      {0x42, "Shape", true},
      {0xc7, "Shape", true},
      {0x03, "rcl_interfaces::msg::dds_::ParameterEvent_", true},
      {0x03, "my::rcl_interfaces", false},  // contained further on: not built-in
      {0x04, "rcl_interface", false},
      {0x04, nullptr, false},
  };
  for (const Case& c : cases) {
    DDS::EntityKey_t key{};
    key.value[12] = c.kind_byte;
    EXPECT_EQ(entity_is_view_builtin(&key, c.type), c.builtin) << (c.type ? c.type : "(null)");
  }
}

}  // namespace
