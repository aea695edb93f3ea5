// A monitor that joins after the descriptions went out: a publishing
// participant describes its entities again as soon as the monitor's reader
// matches (and once more a period later), not only at its next description
// period.
#include <dds/dds.h>

#include <csignal>
#include <cstring>
#include <set>
#include <string>

#include "feature_fixture.h"
#include "monitoring_equiv.h"

namespace feature_test {
namespace {

using Arrival = Tap::Arrival;
using WriterDescription = DDSMonitoring::DataWriterDescription;

class LateMonitorTest : public FeatureTest {
 protected:
  std::string monitoring_yaml() const override {
    return "monitoring:\n  publish: false\n  subscribe: true\n  period: 1\n  description_period: 1\n";
  }
  // Waits for a participant statistics sample of the load, read by a plain
  // Cyclone participant (deleted again), which has no monitoring readers: a
  // participant's monitoring thread publishes its first descriptions before
  // its first statistics, and matching a statistics reader does not make it
  // describe again.
  bool first_descriptions_went_out() {
    const dds_entity_t pp = dds_create_participant(static_cast<dds_domainid_t>(domain_), nullptr, nullptr);
    const dds_entity_t t = dds_create_topic(pp, &DDSMonitoring_SimpleDomainParticipantEntityStatistics_desc,
                                            "ovrendds/monitoring/SimpleDomainParticipantEntityStatistics", nullptr,
                                            nullptr);
    const dds_entity_t r = dds_create_reader(pp, t, nullptr, nullptr);
    const bool seen = r > 0 && zomlet_test::wait_until([r] {
      void* samples[1] = {nullptr};
      dds_sample_info_t info;
      const dds_return_t n = dds_take(r, samples, &info, 1, 1);
      if (n > 0) dds_return_loan(r, samples, n);
      return n > 0;
    });
    dds_delete(pp);
    return seen;
  }
};

TEST_F(LateMonitorTest, JoiningMonitorIsDescribedEveryEntityLongBeforeTheDescriptionPeriod) {
  zomlet_test::ChildProcess load;  // one publishing participant with three writers, described every 120 s
  ASSERT_TRUE(load.start(zomlet_test::built_program("tools/zomlet-load/zomlet-load"),
                         {"--domain", std::to_string(domain_), "--tag", zomlet_test::process_tag(), "--participants",
                          "1", "--writers", "3", "--readers", "0", "--description-period", "120"}));
  std::string line;
  ASSERT_TRUE(load.read_line(&line)) << "the load did not start";
  ASSERT_EQ(line, "READY 3");
  // Past its first descriptions, which nobody received.
  ASSERT_TRUE(first_descriptions_went_out()) << "no statistics from the load";

  DDS::DomainParticipant* monitor = participant("monitor");
  ASSERT_NE(monitor, nullptr);
  const Clock::time_point joined = Clock::now();
  Tap writers(monitor, "dds_DataWriterDescription");
  ASSERT_TRUE(writers.attached());
  std::set<std::string> described;
  const Arrival last = writers.wait_for(
      [&described](const Arrival& a) {
        const auto* d = static_cast<const WriterDescription*>(a.sample);
        if (d != nullptr && d->topic_name != nullptr && std::strncmp(d->topic_name, "zomlet_load/", 12) == 0)
          described.insert(std::string(reinterpret_cast<const char*>(d->entity_key.value), 16));
        return described.size() == 3;
      },
      std::chrono::milliseconds(15000));
  ASSERT_NE(last.sample, nullptr) << described.size() << " of 3 writers described";
  // The match is seen within a statistics period, the repeat one later.
  EXPECT_LT(last.at - joined, std::chrono::milliseconds(6000));
  load.kill_now(SIGTERM);
  int status = -1;
  EXPECT_TRUE(load.wait_exit(&status));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace feature_test
