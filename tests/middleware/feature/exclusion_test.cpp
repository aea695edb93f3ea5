// What is never described by a derived description: participants of our
// layer that publish their own monitoring data (their real descriptions are
// the only ones), the own process's entities, monitoring endpoints and
// Cyclone's built-in topic readers.
#include <cstring>
#include <set>
#include <csignal>
#include <string>

#include "feature_fixture.h"

namespace feature_test {
namespace {

using Arrival = Tap::Arrival;
using WriterDescription = DDSMonitoring::DataWriterDescription;
using ReaderDescription = DDSMonitoring::DataReaderDescription;

bool zero_key(const DDS::EntityKey_t& k) {
  static const DDS::EntityKey_t zero{};
  return same_key(k, zero);
}

bool starts_with(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool derived_plain_humidity(const Arrival& a) {
  const auto* d = static_cast<const WriterDescription*>(a.sample);
  return d != nullptr && zero_key(d->topic_entity_key) && d->topic_name != nullptr &&
         std::strcmp(d->topic_name, "plain/humidity") == 0;
}

// Waits until the plain application's writer has been described `times`
// more after `after`: the observer's derivation has then run for as many
// description periods, each of which would have described what it must not.
bool derivation_ran(const Tap& writers, const Arrival& after, int times) {
  int seen = 0;
  return writers.wait_for([&](const Arrival& a) { return derived_plain_humidity(a) && a.at > after.at && ++seen == times; })
             .sample != nullptr;
}

// Descriptions of our own layer name their topic (derived ones cannot);
// only the plain application's process (plain_pid) gets derived ones.
template <typename Description>
void expect_only_real_and_never_internal(const Tap& tap, const char* what, uint32_t plain_pid) {
  for (const Arrival& a : tap.arrivals()) {
    const auto* d = static_cast<const Description*>(a.sample);
    if (d == nullptr) continue;
    if (d->process_id != plain_pid) {
      EXPECT_FALSE(zero_key(d->topic_entity_key)) << what << " derived description of " << d->topic_name;
    }
    EXPECT_FALSE(starts_with(d->topic_name, "ovrendds/monitoring")) << what << " " << d->topic_name;
    EXPECT_FALSE(starts_with(d->type_name, "org::eclipse::cyclonedds::builtin::")) << what << " " << d->type_name;
  }
}

using ExclusionTest = FeatureTest;

TEST_F(ExclusionTest, ParticipantsPublishingTheirOwnMonitoringDataGetOnlyRealDescriptions) {
  DDS::DomainParticipant* observer = participant("observer");
  ASSERT_NE(observer, nullptr);
  Tap writers(observer, "dds_DataWriterDescription");
  Tap readers(observer, "dds_DataReaderDescription");
  zomlet_test::ChildProcess demo;  // nine publishing participants of our layer in another process
  ASSERT_TRUE(demo.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo"),
                         {"--domain", std::to_string(domain_), "--no-plain-app", "--duration", "30"}));
  // A plain application in a third process: its derived descriptions show
  // the observer's derivation at work.
  zomlet_test::ChildProcess plain;
  ASSERT_TRUE(plain.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo-plain"), {std::to_string(domain_)}));
  const Arrival chatter = writers.wait_for([](const Arrival& a) {
    const auto* d = static_cast<const WriterDescription*>(a.sample);
    return d != nullptr && d->topic_name != nullptr && std::strcmp(d->topic_name, "rt/chatter") == 0;
  });
  ASSERT_NE(chatter.sample, nullptr);
  EXPECT_EQ(static_cast<const WriterDescription*>(chatter.sample)->process_id, static_cast<uint32_t>(demo.pid()));
  // Past the hold of one period and a few description periods.
  ASSERT_TRUE(derivation_ran(writers, chatter, 4));
  const auto plain_pid = static_cast<uint32_t>(plain.pid());
  expect_only_real_and_never_internal<WriterDescription>(writers, "writer", plain_pid);
  expect_only_real_and_never_internal<ReaderDescription>(readers, "reader", plain_pid);
  demo.kill_now(SIGTERM);
}

class OwnProcessTest : public FeatureTest {
 protected:
  std::string monitoring_yaml() const override {
    return "monitoring:\n  publish: false\n  subscribe: true\n  period: 1\n  description_period: 1\n";
  }
};

TEST_F(OwnProcessTest, EntitiesOfTheOwnProcessAreNeverDescribed) {
  DDS::DomainParticipant* observer = participant("observer");
  DDS::DomainParticipant* local = participant("local");
  ASSERT_NE(observer, nullptr);
  ASSERT_NE(local, nullptr);
  DDS::DataWriter* w = writer(local, "local/topic", nullptr);
  ASSERT_NE(w, nullptr);
  Tap writers(observer, "dds_DataWriterDescription");
  Tap participants(observer, "dds_DomainParticipantDescription");
  // A plain application in another process shows that derivation runs.
  zomlet_test::ChildProcess plain;
  ASSERT_TRUE(plain.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo-plain"), {std::to_string(domain_)}));
  ASSERT_TRUE(plain.wait_for_line("ready"));
  const Arrival other = writers.wait_for([](const Arrival& a) {
    const auto* d = static_cast<const WriterDescription*>(a.sample);
    return d != nullptr && d->topic_name != nullptr && std::strcmp(d->topic_name, "plain/humidity") == 0;
  });
  ASSERT_NE(other.sample, nullptr);
  EXPECT_TRUE(zero_key(static_cast<const WriterDescription*>(other.sample)->topic_entity_key)) << "derived";
  ASSERT_TRUE(derivation_ran(writers, other, 2));
  for (const Arrival& a : writers.arrivals()) {
    ASSERT_NE(a.sample, nullptr);
    EXPECT_FALSE(same_prefix(key_in(a.sample), key_of(w))) << "a description of the own process's writer";
    EXPECT_FALSE(same_prefix(key_in(a.sample), key_of(observer))) << "a description of the observer's own endpoint";
  }
  for (const Arrival& a : participants.arrivals()) {
    ASSERT_NE(a.sample, nullptr);
    EXPECT_FALSE(same_prefix(key_in(a.sample), key_of(local)));
    EXPECT_FALSE(same_prefix(key_in(a.sample), key_of(observer)));
  }
}

}  // namespace
}  // namespace feature_test
