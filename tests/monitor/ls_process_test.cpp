// zomlet-ls as a program on a real domain: its configuration, its exit
// status and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dds_support.h"
#include "middleware/util.h"
#include "monitor/entity_key.h"
#include "support.h"
#include "support/dds_env.h"

namespace {

using LsProcessTest = LsDdsTest;

class LsWithoutMonitoringTest : public LsProcessTest {
 protected:
  std::string extra_yaml() const override { return "monitoring:\n  subscribe: false\n"; }
};

TEST_F(LsWithoutMonitoringTest, StartUpFailureExitsOneWithTheReason) {
  const LsRun run = ls("--wait 0 --check");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Monitor Cannot get monitoring datareaders. Please check monitoring subscription is enabled"),
            std::string::npos)
      << run.output;
  // The last line names the step that failed, not a guess at the cause.
  EXPECT_NE(run.output.find("zomlet-ls: cannot join domain " + std::to_string(domain_) +
                            ": Monitor Cannot get monitoring datareaders"),
            std::string::npos)
      << run.output;
}

TEST_F(LsWithoutMonitoringTest, HelpAndBadArgumentsNeedNoDomain) {
  const LsRun help = ls("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: zomlet-ls", 0), 0u) << help.output;
  const LsRun bad = ls("--wait soon");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("--wait needs a number"), std::string::npos) << bad.output;
  const LsRun domain = ls("--domain 231 --check");
  EXPECT_EQ(domain.status, 2) << "a bad domain is a bad argument, never a conflict or a start-up failure";
  EXPECT_NE(domain.output.find("'231'"), std::string::npos) << domain.output;
}

// Peers of this process that publish their monitoring data.
class LsPeersTest : public LsProcessTest {
 protected:
  std::string extra_yaml() const override {
    return "monitoring:\n  subscribe: true\n  publish: true\n  period: 1\n  description_period: 1\n";
  }
  void SetUp() override {
    LsProcessTest::SetUp();  // the loopback configuration first: the peers join through it
    talker_ = std::make_unique<DdsPeer>(domain_, "talker");
    listener_ = std::make_unique<DdsPeer>(domain_, "listener");
  }
  // A writer of talker in a publisher of partition "left" (DdsPeer's
  // publisher has the default partition).
  DDS::DataWriter* partitioned_writer(const char* topic_name) {
    DDS::PublisherQos qos{};
    DDS::DomainParticipant::get_default_publisher_qos(talker_->participant(), &qos);
    DDS::PublisherQos old{};
    old.partition = qos.partition;
    DDS::PublisherQos::finalize(&old);
    auto* names = static_cast<DDS::Sequence<char*>*>(calloc(1, sizeof(DDS::Sequence<char*>)));
    names->buffer = static_cast<char**>(calloc(1, sizeof(char*)));
    names->buffer[0] = DDS::string_duplicate("left");
    names->length = names->maximum = 1;
    qos.partition.name = names;
    publisher_ = DDS::DomainParticipant::create_publisher(talker_->participant(), &qos, nullptr, 0);
    DDS::PublisherQos::finalize(&qos);
    if (publisher_ == nullptr) return nullptr;
    DDS::TopicQos topic_qos{};
    DDS::DomainParticipant::get_default_topic_qos(talker_->participant(), &topic_qos);
    DDS::Topic* topic =
        DDS::DomainParticipant::create_topic(talker_->participant(), topic_name, PEER_TYPE, &topic_qos, nullptr, 0);
    DDS::TopicQos::finalize(&topic_qos);
    DDS::DataWriterQos writer_qos{};
    DDS::Publisher::get_default_datawriter_qos(publisher_, &writer_qos);
    DDS::DataWriter* writer = DDS::Publisher::create_datawriter(publisher_, topic, &writer_qos, nullptr, 0);
    DDS::DataWriterQos::finalize(&writer_qos);
    return writer;
  }
  static std::string id_of(const DDS::Entity* entity) {
    char id[ENTITY_KEY_TEXT_LENGTH + 1];
    const DDS::EntityKey_t key = key_of(entity);
    entity_key_format(&key, id);
    return id;
  }
  // The conflict between the two endpoints in a --json listing; a null node
  // when there is none.
  static YAML::Node conflict_of(const YAML::Node& listing, const std::string& first, const std::string& second) {
    for (const YAML::Node& c : listing["conflicts"])
      if (c["first"]["entity_id"].as<std::string>() == first && c["second"]["entity_id"].as<std::string>() == second)
        return c;
    return YAML::Node();
  }

  // Their entities go with the factory's shutdown at the end of the test.
  std::unique_ptr<DdsPeer> talker_;
  std::unique_ptr<DdsPeer> listener_;
  DDS::Publisher* publisher_ = nullptr;
};

TEST_F(LsPeersTest, ListsReliabilityAndPartitionConflictsWithBothEndpointsInJson) {
  DDS::DataWriter* best_effort = talker_->writer(
      "ls/reliability", [](DDS::DataWriterQos* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; });
  DDS::DataReader* reliable = listener_->reader(
      "ls/reliability", [](DDS::DataReaderQos* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; });
  DDS::DataWriter* left = partitioned_writer("ls/partition");
  DDS::DataReader* default_partition = listener_->reader("ls/partition");
  DDS::DataWriter* elsewhere = talker_->writer("other/topic");
  ASSERT_TRUE(best_effort != nullptr && reliable != nullptr && left != nullptr && default_partition != nullptr &&
              elsewhere != nullptr);

  // Listings until both conflicts are in one (descriptions come once a
  // second, and a busy machine may need more than one listening period).
  YAML::Node listing, reliability, partition;
  LsRun run;
  ASSERT_TRUE(zomlet_test::wait_until(
      [&] {
        run = ls("--wait 1 --json --check --topic 'ls/*'");
        if (run.status != 0 && run.status != 3) return true;  // failed: reported below
        listing = YAML::Load(run.output.substr(run.output.find('{')));
        reliability = conflict_of(listing, id_of(best_effort), id_of(reliable));
        partition = conflict_of(listing, id_of(left), id_of(default_partition));
        return reliability && partition;
      },
      std::chrono::seconds(60)))
      << run.output;
  EXPECT_EQ(run.status, 3) << "--check with conflicts\n" << run.output;
  ASSERT_TRUE(reliability && partition) << run.output;

  ASSERT_EQ(reliability["rules"].size(), 1u) << run.output;
  EXPECT_EQ(reliability["rules"][0]["rule"].as<std::string>(), "Reliability");
  EXPECT_EQ(reliability["rules"][0]["offered"].as<std::string>(), "BEST_EFFORT");
  EXPECT_EQ(reliability["rules"][0]["requested"].as<std::string>(), "RELIABLE");
  EXPECT_EQ(reliability["first"]["kind"].as<std::string>(), "DataWriter");
  EXPECT_EQ(reliability["first"]["participant_id"].as<std::string>(), id_of(talker_->participant()));
  EXPECT_EQ(reliability["second"]["kind"].as<std::string>(), "DataReader");
  EXPECT_EQ(reliability["second"]["participant_id"].as<std::string>(), id_of(listener_->participant()));
  EXPECT_EQ(reliability["second"]["topic"].as<std::string>(), "ls/reliability");
  EXPECT_EQ(reliability["second"]["type"].as<std::string>(), PEER_TYPE);

  ASSERT_EQ(partition["rules"].size(), 1u) << run.output;
  EXPECT_EQ(partition["rules"][0]["rule"].as<std::string>(), "Partition");
  ASSERT_EQ(partition["first"]["partitions"].size(), 1u) << run.output;
  EXPECT_EQ(partition["first"]["partitions"][0].as<std::string>(), "left");
  EXPECT_EQ(partition["second"]["partitions"].size(), 0u) << "the default partition";

  // --topic: the writer of another topic is neither listed nor analysed.
  // (The log lines before the listing may name any entity: a description
  // that comes before its discovery sample is reported there.)
  const std::string json = run.output.substr(run.output.find('{'));
  EXPECT_EQ(json.find(id_of(elsewhere)), std::string::npos) << run.output;
  EXPECT_EQ(json.find("other/topic"), std::string::npos) << run.output;

  // The text form names the partition of the endpoint that has one.
  const LsRun text = ls("--wait 1 --topic ls/partition");
  EXPECT_NE(text.output.find("    partitions: \"left\"\n"), std::string::npos) << text.output;

  // --domain: another domain holds none of these peers, and --check finds
  // nothing there.
  const int other = zomlet_test::claim_domain(domain_ + 1);
  ASSERT_GE(other, 0);
  const LsRun elsewhere_run = ls("--wait 1 --check --domain " + std::to_string(other));
  zomlet_test::release_domain(other);
  EXPECT_EQ(elsewhere_run.status, 0) << elsewhere_run.output;
  EXPECT_EQ(elsewhere_run.output.find(id_of(best_effort)), std::string::npos) << elsewhere_run.output;
}

}  // namespace
