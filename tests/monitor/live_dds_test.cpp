// The whole monitor on a domain whose participants publish their monitoring
// data: creation, discovery during creation, descriptions and statistics
// from real samples, and zomlet-ls against that domain and against the demo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dds_support.h"
#include "monitor/monitor.h"
#include "support.h"
#include "support/dds_env.h"

namespace {

// Runs the real monitor, and zomlet-ls as a separate program, on a live domain. The fixtures build
// on each other: the first lets peers in this process publish to the monitor, the second adds a
// way to run zomlet-ls and collect its output, and the third starts the demo as a further process.
// Discovery, descriptions and statistics arrive asynchronously, so the monitor tests poll with
// wait_until and read records under the monitor's locks, while the zomlet-ls tests give the
// program a listening time.
class MonitorLiveTest : public MonitorDdsTest {
 protected:
  std::string extra_yaml() const override {
    return "monitoring:\n  subscribe: true\n  publish: true\n  period: 1\n  description_period: 1\n";
  }
  // The monitor goes before the base class tears down its part. A test may already have shut it
  // down itself, as a second call does nothing.
  void TearDown() override {
    zomlet_monitor_shutdown();
    MonitorDdsTest::TearDown();
  }
  // Returns null until the writer has been discovered. The lock is released on return, so callers
  // take the matching lock again before they read the record's fields.
  DataWriterInfo* writer_record(Monitor* m, const DDS::EntityKey_t& key) {
    MonitorLockGuard guard(&m->description_lock);
    return registry_find_writer(m, &key);
  }
  bool described_writer(Monitor* m, const DDS::EntityKey_t& key, const char* topic) {
    return zomlet_test::wait_until([&] {
      DataWriterInfo* w = writer_record(m, key);
      // Taken only after writer_record has returned, because that function takes the same lock;
      // the other order would lock it twice on one thread.
      MonitorLockGuard guard(&m->description_lock);
      return w != nullptr && w->alive && w->description != nullptr && w->description->topic_name != nullptr &&
             std::string(w->description->topic_name) == topic;
    });
  }
  LogFile log_;
};

TEST_F(MonitorLiveTest, JoinsTheDomainAsZomletAndShutsDown) {
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(zomlet_monitor_get_instance(), monitor) << "created once";
  DDS::DomainParticipant* participant = DDS::DomainParticipantFactory::lookup_participant_by_name(
      DDS::DomainParticipantFactory::get_instance(), "zomlet");
  ASSERT_NE(participant, nullptr);
  EXPECT_EQ(DDS::DomainParticipant::get_domain_id(participant), domain_);
  zomlet_monitor_shutdown();
  EXPECT_EQ(ZOMLET_MONITOR.load(), nullptr);
  zomlet_monitor_shutdown();  // nothing left: does nothing
}

TEST_F(MonitorLiveTest, DiscoveryDuringCreationLandsInTheFinishedMonitor) {
  // Twenty writers already in the domain: their discovery samples reach the
  // listeners while the creation is still in its later steps.
  DdsPeer peer(domain_, "peer");
  std::vector<DDS::EntityKey_t> keys;
  // The writers must exist before the monitor is created below; otherwise this would only test
  // ordinary later discovery.
  for (int i = 0; i < 20; ++i) keys.push_back(key_of(peer.writer(("early/" + std::to_string(i)).c_str())));
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  for (const DDS::EntityKey_t& key : keys)
    EXPECT_TRUE(zomlet_test::wait_until([&] { return writer_record(monitor, key) != nullptr; }));
}

TEST_F(MonitorLiveTest, DescriptionsAndStatisticsOfAPeerWriter) {
  Monitor* monitor = zomlet_monitor_get_instance();
  ASSERT_NE(monitor, nullptr);
  DdsPeer peer(domain_, "peer");
  DDS::DataWriter* writer = peer.writer("rt/chatter");
  ASSERT_NE(writer, nullptr);
  const DDS::EntityKey_t key = key_of(writer);
  EXPECT_TRUE(described_writer(monitor, key, "rt/chatter"));
  DDSMonitoring::ProcessStatistics sample{};
  for (int i = 0; i < 10; ++i) DDS::DataWriter::write(writer, &sample, &DDS::HANDLE_NIL);
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    DataWriterInfo* w = writer_record(monitor, key);
    // Statistics have their own lock, separate from the one for descriptions. The running total is
    // compared, not the change per period, since a period boundary may split the ten writes.
    MonitorLockGuard guard(&monitor->statistics_lock);
    return w->statistics != nullptr && w->statistics->sent_sample_count >= 10;
  }));
  peer.leave();
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    DataWriterInfo* w = writer_record(monitor, key);
    MonitorLockGuard guard(&monitor->description_lock);
    // A writer that leaves keeps its record, and only its alive flag drops.
    return !w->alive;
  }));
}

// zomlet-ls against peers of this process that publish monitoring data.
class LsLiveTest : public MonitorLiveTest {
 protected:
  // Returns the exit status of zomlet-ls, or -1 if it could not be started or did not exit
  // normally. Output is appended, so a caller that reuses its string must clear it first.
  int ls(const std::string& args, std::string* output) {
    ScratchDir dir;
    std::string yaml = read_file(std::string(getenv("ZOMLET_SOURCE_DIR")) + "/config/zomlet.yaml");
    // The shipped configuration must contain exactly this text: if find returned npos, replace
    // would throw std::out_of_range.
    const std::string key = "domain_id: 0";
    yaml.replace(yaml.find(key), key.size(), "domain_id: " + std::to_string(domain_));
    dir.write("zomlet.yaml", yaml);
    // The paths are quoted for the shell but args is not, so the shell splits it into separate
    // options.
    const std::string command = "ZOMLET_CONFIG='" + dir.file("zomlet.yaml") + "' ZOMLET_OVRENDDS_CONFIG='" +
                                config_path_ + "' '" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") +
                                "' " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    // The pipe has been read to its end by now, so the program cannot be stuck on a full pipe
    // while pclose waits for it.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(LsLiveTest, ListsPeersAndChecksReliability) {
  DdsPeer talker(domain_, "talker");
  DDS::DataWriter* writer = talker.writer("rt/chatter", [](DDS::DataWriterQos* q) {
    q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  });
  ASSERT_NE(writer, nullptr);
  std::string output;
  // A best-effort writer with no reader conflicts with nothing, so --check exits with 0. The
  // reliable reader added below asks for more than the writer offers, which turns the status into
  // 3.
  EXPECT_EQ(ls("--wait 3 --check", &output), 0) << output;
  char id[ENTITY_KEY_TEXT_LENGTH + 1];
  const DDS::EntityKey_t key = key_of(writer);
  entity_key_format(&key, id);
  EXPECT_NE(output.find(std::string("DataWriter ") + id + " alive"), std::string::npos) << output;

  // A reliable reader of another participant facing the best-effort writer.
  DdsPeer listener(domain_, "listener");
  ASSERT_NE(listener.reader("rt/chatter",
                            [](DDS::DataReaderQos* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }),
            nullptr);
  output.clear();
  EXPECT_EQ(ls("--wait 3 --check --json", &output), 3) << output;
  EXPECT_NE(output.find("Cannot pass RxO test on Reliability QoS"), std::string::npos) << output;
}

// zomlet-ls against the demo domain, started as its own process.
class LsDemoTest : public LsLiveTest {
 protected:
  // The demo publishes its monitoring data (descriptions every second, so
  // that one dropped before discovery is soon sent again); zomlet-ls stays
  // passive.
  std::string extra_yaml() const override {
    return "monitoring:\n  subscribe: true\n  publish: true\n  description_period: 1\n";
  }
  // The order matters: the base class sets up the domain and configuration the demo starts with.
  // Only then does config_path_ switch to the non-publishing configuration, which ls later hands
  // to zomlet-ls.
  void SetUp() override {
    LsLiveTest::SetUp();
    ASSERT_TRUE(demo_.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo"),
                            {"--domain", std::to_string(domain_)}));
    demo_config_ = config_path_;
    config_path_ = zomlet_test::use_loopback_config("monitoring:\n  subscribe: true\n  publish: false\n");
  }
  // Stops the demo and waits for its exit before removing the configuration it was started with.
  // That path was saved separately because config_path_ now names the other file.
  void TearDown() override {
    demo_.kill_now(SIGTERM);
    int status = 0;
    demo_.wait_exit(&status);
    unlink(demo_config_.c_str());
    LsLiveTest::TearDown();
  }
  zomlet_test::ChildProcess demo_;
  std::string demo_config_;
};

TEST_F(LsDemoTest, ListsEveryDemoEntityAndItsConflicts) {
  std::string output;
  // Status 3 is the expected result here, because the demo contains conflicting endpoints on
  // purpose: reliability, deadline and type are each looked for below.
  EXPECT_EQ(ls("--wait 6 --check", &output), 3) << output;
  for (const char* expected : {"Participant (/talker)", "Participant (/listener)", "topic: rt/chatter",
                               "topic: demo/reading", "topic: demo/status", "topic: demo/heartbeat",
                               "topic: rt/rosout", "topic: demo/blinker", "topic: plain/temperature", "topic: plain/humidity",
                               "Cannot pass RxO test on Reliability QoS",
                               "Cannot pass RxO test on Deadline QoS", "Cannot pass type check"})
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
}

}  // namespace
