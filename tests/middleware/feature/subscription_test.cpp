// The six monitoring readers of the built-in subscriber exist exactly when
// the configuration enables the monitoring subscription, and our writers
// never block on the monitoring feature.
#include <algorithm>
#include <chrono>
#include <unistd.h>

#include <cstring>

#include "feature_fixture.h"

namespace feature_test {
namespace {

const char* const kSix[][2] = {
    {"dds_DomainParticipantDescription", "DDSMonitoring::DomainParticipantDescription"},
    {"dds_DataWriterDescription", "DDSMonitoring::DataWriterDescription"},
    {"dds_DataReaderDescription", "DDSMonitoring::DataReaderDescription"},
    {"dds_DomainParticipantEntityStatistics", "DDSMonitoring::SimpleDomainParticipantEntityStatistics"},
    {"dds_DataWriterEntityStatistics", "DDSMonitoring::SimpleDataWriterEntityStatistics"},
    {"dds_DataReaderEntityStatistics", "DDSMonitoring::SimpleDataReaderEntityStatistics"},
};

class SubscriptionTest : public FeatureTest {
 protected:
  // Replaces the configuration (the factory reads it again after a shutdown).
  void configure(const std::string& monitoring) {
    DDS::DomainParticipantFactory::shutdown();
    unlink(config_path_.c_str());
    config_path_ = zomlet_test::use_loopback_config(monitoring);
  }
};

TEST_F(SubscriptionTest, TheSixReadersExistExactlyWhenTheSubscriptionIsEnabled) {
  const struct {
    const char* yaml;
    bool present;
  } cases[] = {
      {"monitoring:\n  subscribe: false\n  publish: true\n", false},
      {"monitoring:\n  subscribe: false\n  publish: false\n", false},
      {"monitoring:\n  subscribe: true\n  publish: false\n  describe_others: false\n", true},
      {"monitoring:\n  subscribe: true\n  publish: true\n", true},
  };
  for (const auto& c : cases) {
    configure(c.yaml);
    DDS::DomainParticipant* p = participant("p");
    ASSERT_NE(p, nullptr) << c.yaml;
    DDS::Subscriber* builtin = DDS::DomainParticipant::get_builtin_subscriber(p);
    EXPECT_NE(DDS::Subscriber::lookup_datareader_by_name(builtin, "dds_BuiltinPublications"), nullptr) << c.yaml;
    for (const auto& six : kSix) {
      DDS::DataReader* r = DDS::Subscriber::lookup_datareader_by_name(builtin, six[0]);
      if (!c.present) {
        EXPECT_EQ(r, nullptr) << c.yaml << six[0];
        continue;
      }
      ASSERT_NE(r, nullptr) << c.yaml << six[0];
      EXPECT_STREQ(DDS::TypeSupport::get_type_name(DDS::DataReader::get_type_support(r)), six[1]);
      DDS::DataReaderQos qos;
      ASSERT_EQ(DDS::DataReader::get_qos(r, &qos), DDS::RETCODE_OK);
      // Descriptions reliable, kept all until taken and deep (one keyless
      // instance holds them all): a burst is never overwritten. Statistics
      // best effort, each superseding the last.
      const bool description = std::strstr(six[0], "Description") != nullptr;
      EXPECT_EQ(qos.reliability.kind,
                description ? DDS::RELIABLE_RELIABILITY_QOS : DDS::BEST_EFFORT_RELIABILITY_QOS)
          << six[0];
      EXPECT_EQ(qos.history.kind, description ? DDS::KEEP_ALL_HISTORY_QOS : DDS::KEEP_LAST_HISTORY_QOS) << six[0];
      if (description) {
        EXPECT_GE(qos.resource_limits.max_samples, 10000) << six[0];
        EXPECT_GE(qos.resource_limits.max_samples_per_instance, 10000) << six[0];
      }
      DDS::DataReaderQos::finalize(&qos);
    }
  }
}

// An application writing as fast as it can: every write succeeds at once
// whether nobody reads the monitoring topics or a reliable monitoring reader
// never takes, and the monitoring thread keeps publishing meanwhile. (Its
// speed against monitoring off is measured by bench/monitoring.)
TEST_F(SubscriptionTest, MonitoringNeverBlocksTheApplication) {
  const struct {
    const char* what;
    const char* yaml;
  } cases[] = {
      {"nobody reads the monitoring topics", "monitoring:\n  subscribe: false\n  publish: true\n  period: 1\n"},
      {"a reliable monitoring reader never takes", "monitoring:\n  subscribe: true\n  publish: true\n  period: 1\n"},
  };
  for (const auto& c : cases) {
    configure(c.yaml);
    DDS::DomainParticipant* app = participant("app");
    DDS::DomainParticipant* idle = participant("idle");  // with the subscription: six readers, never taken
    ASSERT_NE(app, nullptr);
    ASSERT_NE(idle, nullptr);
    DDS::DataWriter* w = writer(app, "fast", nullptr);
    DDS::DataReader* r = reader(idle, "fast", [](DDS::DataReaderQos* q) {
      q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    });
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    char text[] = "payload";
    auto slowest = std::chrono::nanoseconds::zero();
    const auto end = Clock::now() + std::chrono::seconds(3);  // three monitoring periods
    int32_t written = 0;
    while (Clock::now() < end) {
      Sample s{written % 64, text};
      const auto before = Clock::now();
      ASSERT_EQ(DDS::DataWriter::write(w, &s, &DDS::HANDLE_NIL), DDS::RETCODE_OK) << c.what;
      slowest = std::max(slowest, std::chrono::nanoseconds(Clock::now() - before));
      ++written;
    }
    EXPECT_GT(written, 1000) << c.what;
#if !defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer on a loaded machine one write can be descheduled
    // for longer than this whatever the monitoring does; that pass checks
    // the publishing path for races, the other builds check its timing.
    EXPECT_LT(slowest, std::chrono::milliseconds(500)) << c.what << ": a write waited";
#endif
    if (DDS::Subscriber::lookup_datareader_by_name(DDS::DomainParticipant::get_builtin_subscriber(idle),
                                                   "dds_DataWriterEntityStatistics") != nullptr) {
      // The monitoring thread was not held up either: statistics still come.
      Tap stats(idle, "dds_DataWriterEntityStatistics");
      const Tap::Arrival a = stats.wait_for([&](const Tap::Arrival& x) {
        return x.sample != nullptr && same_key(key_in(x.sample), key_of(w)) &&
               static_cast<const DDSMonitoring::SimpleDataWriterEntityStatistics*>(x.sample)->sent_sample_count ==
                   static_cast<uint64_t>(written);
      });
      EXPECT_NE(a.sample, nullptr) << c.what;
    }
  }
}

}  // namespace
}  // namespace feature_test
