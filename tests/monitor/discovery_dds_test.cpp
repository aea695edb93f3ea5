// The discovery intake on real discovery samples: the monitor's callback on
// the three built-in readers of a participant, delivering into a registry
// published as ZOMLET_MONITOR (the rest of the monitor, which needs the
// monitoring readers, is left out).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dds_support.h"
#include "monitor/intake.h"
#include "monitor/monitor.h"
#include "support.h"
#include "support/dds_env.h"

namespace {

// Joins a participant called monitor to a bare registry: the callback finds the registry through
// ZOMLET_MONITOR, and the tests look for the records it leaves there. Each test calls listen()
// itself, because the moment the callback is installed is part of what is tested.
class DiscoveryIntakeTest : public MonitorDdsTest {
 protected:
  void SetUp() override {
    MonitorDdsTest::SetUp();
    // Published before a listener can exist, since the callback reaches the registry only through
    // this global.
    ZOMLET_MONITOR.store(registry_.get());
    monitor_peer_ = std::make_unique<DdsPeer>(domain_, "monitor");
    ASSERT_NE(monitor_peer_->participant(), nullptr);
  }
  void TearDown() override {
    MonitorDdsTest::TearDown();  // stops the callbacks
    ZOMLET_MONITOR.store(nullptr);
  }
  // The listener creation installs (step 11).
  void listen() {
    // Static, so the structure outlives the call that installs it.
    static const DDS::DataReaderListener listener = {nullptr, nullptr, nullptr, nullptr,
                                                     builtin_dr_on_data_available, nullptr, nullptr};
    DDS::Subscriber* builtin = DDS::DomainParticipant::get_builtin_subscriber(monitor_peer_->participant());
    for (const char* name : DISCOVERY_READER_NAMES) {
      DDS::DataReader* reader = DDS::Subscriber::lookup_datareader_by_name(builtin, name);
      // A fatal assertion leaves only listen(), not the test that called it.
      ASSERT_NE(reader, nullptr) << name;
      ASSERT_EQ(DDS::DataReader::set_listener(reader, &listener, DDS::DATA_AVAILABLE_STATUS), DDS::RETCODE_OK);
    }
  }
  template <typename Record>
  Record* find(DDS::HashMap* map, const DDS::EntityKey_t& key) {
    // The lock covers the lookup alone. A caller that reads fields of the record while callbacks
    // may run takes the lock again.
    MonitorLockGuard guard(&registry_->description_lock);
    return static_cast<Record*>(DDS::HashMap::get(map, &key));
  }
  bool alive_writer(const DDS::EntityKey_t& key, bool alive) {
    // Discovery runs on other threads, so the state is polled. A missing record satisfies neither
    // value: waiting for false needs a record that exists and is marked not alive.
    return zomlet_test::wait_until([&] {
      // find takes and releases the lock itself, so it is called before the guard below.
      DataWriterInfo* w = find<DataWriterInfo>(registry_->writers, key);
      MonitorLockGuard guard(&registry_->description_lock);
      return w != nullptr && w->alive == alive;
    });
  }
  size_t count(const std::string& message) const {
    const std::vector<std::string> lines = log_.lines();
    // Compares whole lines, level and category included, so a longer topic name cannot be counted
    // by mistake.
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), message));
  }

  LogFile log_;
  RegistryMonitor registry_;
  std::unique_ptr<DdsPeer> monitor_peer_;
};

TEST_F(DiscoveryIntakeTest, PeersEntitiesBecomeRecordsExceptMonitoringTopics) {
  listen();
  DdsPeer peer(domain_, "peer");
  DDS::DataWriter* chatter = peer.writer("rt/chatter");
  DDS::DataWriter* short_prefix = peer.writer("ovrendds/monitor");
  DDS::DataWriter* monitoring = peer.writer("ovrendds/monitoring/DataWriterDescription");
  DDS::DataReader* listener = peer.reader("rt/chatter");
  // The X directly after the prefix shows that the filter needs no slash there.
  DDS::DataReader* monitoring_reader = peer.reader("ovrendds/monitoringX");
  ASSERT_TRUE(chatter && short_prefix && monitoring && listener && monitoring_reader);

  const DDS::EntityKey_t participant = key_of(peer.participant());
  // Confirms that key_of gives a key the registry's kind test understands before the test relies
  // on it.
  ASSERT_EQ(entity_key_kind(&participant), EntityKind::participant);
  EXPECT_TRUE(alive_writer(key_of(chatter), true));
  EXPECT_TRUE(alive_writer(key_of(short_prefix), true)) << "16 characters of the prefix are not enough";
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    DataReaderInfo* r = find<DataReaderInfo>(registry_->readers, key_of(listener));
    DomainParticipantInfo* p = find<DomainParticipantInfo>(registry_->participants, participant);
    return r != nullptr && r->alive && p != nullptr && p->alive;
  }));
  // Absence cannot be waited for, so it is checked after the waits above have seen other entities
  // of the same peer arrive.
  EXPECT_EQ(find<DataWriterInfo>(registry_->writers, key_of(monitoring)), nullptr);
  EXPECT_EQ(find<DataReaderInfo>(registry_->readers, key_of(monitoring_reader)), nullptr);
  EXPECT_EQ(count("VERBOSE Monitor Recv DATA(w) -> rt/chatter"), 1u);
  EXPECT_EQ(count("VERBOSE Monitor Recv DATA(r) -> rt/chatter"), 1u);
  for (const std::string& line : log_.lines())
    EXPECT_EQ(line.find("ovrendds/monitoring"), std::string::npos) << line;
}

TEST_F(DiscoveryIntakeTest, LeavingMakesRecordsNotAliveAndMonitoringTopicsAppearOnlySo) {
  listen();
  DdsPeer peer(domain_, "peer");
  // The monitoring writer first: the peer announces its writers in order on
  // one reliable discovery writer, so once the chatter writer is a record the
  // monitor's Cyclone knows the (filtered) monitoring writer too, and its
  // leaving is noticed.
  DDS::DataWriter* monitoring = peer.writer("ovrendds/monitoring/DataReaderDescription");
  DDS::DataWriter* chatter = peer.writer("rt/chatter");
  ASSERT_TRUE(chatter && monitoring);
  const DDS::EntityKey_t participant = key_of(peer.participant());
  const DDS::EntityKey_t chatter_key = key_of(chatter), monitoring_key = key_of(monitoring);
  ASSERT_TRUE(alive_writer(chatter_key, true));

  peer.leave();
  EXPECT_TRUE(alive_writer(chatter_key, false));
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    DomainParticipantInfo* p = find<DomainParticipantInfo>(registry_->participants, participant);
    MonitorLockGuard guard(&registry_->description_lock);
    return p != nullptr && !p->alive;
  }));
  // The notice without data names no topic, so the filter cannot apply.
  EXPECT_TRUE(alive_writer(monitoring_key, false));
  EXPECT_GE(count("VERBOSE Monitor Recv DATA(w[UD])"), 2u);
  EXPECT_GE(count("VERBOSE Monitor Recv DATA(p[UD])"), 1u);
}

// Entities that came and left before the monitor took their announcements:
// each sample holds data and says its instance is gone. They are recorded
// with that data as departed, not as alive (they would stay alive for good:
// no later notice comes), and a monitoring writer's data still filters it.
TEST_F(DiscoveryIntakeTest, EntitiesThatLeftBeforeTheirAnnouncementWasTakenAreRecordedDeparted) {
  DdsPeer peer(domain_, "peer");
  DDS::DataWriter* chatter = peer.writer("rt/chatter");
  DDS::DataWriter* monitoring = peer.writer("ovrendds/monitoring/DataReaderDescription");
  DDS::DataReader* listener = peer.reader("rt/chatter");
  ASSERT_TRUE(chatter && monitoring && listener);
  const DDS::EntityKey_t participant = key_of(peer.participant());
  const DDS::EntityKey_t chatter_key = key_of(chatter), monitoring_key = key_of(monitoring),
                         listener_key = key_of(listener);
  peer.leave();

  listen();
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    DomainParticipantInfo* p = find<DomainParticipantInfo>(registry_->participants, participant);
    MonitorLockGuard guard(&registry_->description_lock);
    return p != nullptr;
  }));
  EXPECT_TRUE(alive_writer(chatter_key, false));
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    DataReaderInfo* r = find<DataReaderInfo>(registry_->readers, listener_key);
    MonitorLockGuard guard(&registry_->description_lock);
    return r != nullptr && !r->alive;
  }));
  {
    DomainParticipantInfo* p = find<DomainParticipantInfo>(registry_->participants, participant);
    MonitorLockGuard guard(&registry_->description_lock);
    EXPECT_FALSE(p->alive);
  }
  EXPECT_EQ(find<DataWriterInfo>(registry_->writers, monitoring_key), nullptr);
  EXPECT_EQ(count("VERBOSE Monitor Recv DATA(w) -> rt/chatter"), 1u);
  EXPECT_GE(count("VERBOSE Monitor Recv DATA(p[UD])"), 1u);
}

// A plain Cyclone participant in another process announces its entity
// name, its host, its process and its addresses, and its key its vendor.
TEST_F(DiscoveryIntakeTest, AnotherProcesssParticipantArrivesWithWhereItRuns) {
  listen();
  zomlet_test::ChildProcess peer;
  ASSERT_TRUE(peer.start(zomlet_test::built_program("tests/monitor/identity_peer"),
                         {std::to_string(domain_), "identity peer \xc3\xa9"}));
  ASSERT_TRUE(peer.wait_for_line("READY"));
  const auto pid = static_cast<uint32_t>(peer.pid());
  // Filled with a copy made under the lock, so the checks below need neither the lock nor the
  // record.
  DDS::ParticipantIdentity seen{};
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    MonitorLockGuard guard(&registry_->description_lock);
    bool found = false;
    registry_visit<DomainParticipantInfo>(registry_->participants, [&](DomainParticipantInfo* p) {
      // The process id singles out the child: the monitor's own participant runs in this process
      // and has another one.
      if (p->alive && p->identity.process_id == pid) {
        seen = p->identity;
        found = true;
      }
    });
    return found;
  })) << "no participant announced process id " << pid;
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_STREQ(seen.entity_name, "identity peer \xc3\xa9");
  EXPECT_STREQ(seen.host_name, host);
  EXPECT_STREQ(seen.process_name, "identity_peer");
  // The loopback configuration makes this address one of those announced; the list may hold
  // others.
  EXPECT_NE(std::string(seen.network_addresses).find("127.0.0.1"), std::string::npos) << seen.network_addresses;
  EXPECT_EQ(seen.vendor_id[0], 0x01);
  EXPECT_EQ(seen.vendor_id[1], 0x10);
}

// The writers exist before the listener is installed, so their samples pile up and the callback
// meets more than one call can take. With eight per call, twenty waiting samples need three calls:
// 8, 8 and 4.
TEST_F(DiscoveryIntakeTest, TwentyPublicationsInOneDeliveryAreAllTaken) {
  DdsPeer peer(domain_, "peer");
  std::vector<DDS::EntityKey_t> keys;
  for (int i = 0; i < 20; ++i) {
    DDS::DataWriter* writer = peer.writer(("burst/" + std::to_string(i)).c_str());
    ASSERT_NE(writer, nullptr);
    keys.push_back(key_of(writer));
  }
  // Let all twenty wait in the publications reader (seen by an observer, so
  // that the monitor's own reader keeps them unread), then listen: the
  // callback takes eight per call and is called again while samples remain.
  DdsPeer observer(domain_, "observer");
  DDS::DataReader* publications = DDS::Subscriber::lookup_datareader_by_name(
      DDS::DomainParticipant::get_builtin_subscriber(observer.participant()), "dds_BuiltinPublications");
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    DDS::DataSeq* data = DDS::DataSeq::create(0);  // no capacity bound
    DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
    int32_t n = 0;
    // Reads instead of taking, and in any state, so each poll sees the full set again and not just
    // what arrived since the last one. If nothing is there, n stays 0 and the wait goes on.
    if (DDS::DataReader::read(publications, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE,
                              DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK)
      n = DDS::DataSeq::length(data);
    // The loan goes back while both sequences still exist; they are destroyed only afterwards.
    DDS::DataReader::return_loan(publications, data, infos);
    DDS::DataSeq::destroy(data);
    DDS::SampleInfoSeq::destroy(infos);
    return n >= 20;
  }));
  listen();
  auto recorded = [&] {
    size_t n = 0;
    // Each comparison adds 1 or 0, so the sum is the number of keys that have a record.
    for (const DDS::EntityKey_t& key : keys) n += find<DataWriterInfo>(registry_->writers, key) != nullptr;
    return n;
  };
  EXPECT_TRUE(zomlet_test::wait_until([&] { return recorded() == keys.size(); }, std::chrono::seconds(10)))
      << recorded() << " of " << keys.size() << " recorded";
  // Exactly one line for each topic shows that repeated calls neither skip a sample nor handle one
  // twice.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(count("VERBOSE Monitor Recv DATA(w) -> burst/" + std::to_string(i)), 1u);
}

}  // namespace
