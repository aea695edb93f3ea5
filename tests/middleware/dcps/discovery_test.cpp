// Discovery across processes: a peer process's participant, writer and
// reader on our three built-in readers, with keys, names and OMG QoS; how
// they leave on a clean exit and when killed; our own entities.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include <dds/dds.h>

#include <mutex>

#include "builtin_samples.h"
#include "dcps_fixture.h"
#include "interop.h"
#include "middleware/dcps/entities.h"
#include "peer_qos.h"

namespace dcps_test {
namespace {

using namespace std::chrono_literals;

// Turns 32 hexadecimal digits into 16 bytes, two digits at a time, so "0a" at the front gives
// value[0] = 10. Text of another length is refused before anything is written; a bad digit further
// on leaves the bytes before it already set.
bool parse_hex(const std::string& text, DDS::InstanceHandle_t* out) {
  if (text.size() != 32) return false;
  for (int i = 0; i < 16; ++i) {
    unsigned v;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &v) != 1) return false;
    out->value[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// The handles the peer reports for its own entities. The tests look for exactly these on our
// readers, so that other participants in the domain do not disturb them.
struct PeerKeys {
  DDS::InstanceHandle_t participant, writer, reader;
};

// Everything the three discovery readers delivered, accumulated.
struct Discovered {
  // Taking removes samples from a reader, so what one poll has seen must be kept here for the next
  // one.
  std::vector<Seen> participants, publications, subscriptions;
  void collect(DcpsTest* t, DDS::DomainParticipant* p);
};

class DiscoveryTest : public DcpsTest {
 protected:
  // A two-second lease (the peer inherits the file), so that a killed peer
  // is noticed quickly.
  double lease_seconds() const override { return 2; }
  // The base class chooses the domain and writes the configuration that make_participant needs.
  // Our participant exists before any peer is started.
  void SetUp() override {
    DcpsTest::SetUp();
    ours_ = make_participant();
    ASSERT_NE(ours_, nullptr);
  }
  // Starts the peer in our domain and waits for its READY line, which carries the three handles.
  // It returns false if the program does not start, says something else or gives malformed
  // handles.
  bool start_peer(zomlet_test::ChildProcess* child, PeerKeys* keys) {
    if (!child->start(zomlet_test::built_program("tests/middleware/dcps/dcps_peer"),
                      {std::to_string(domain_), PEER_USER_DATA})) {
      return false;
    }
    std::string line;
    // The exit status is collected only to explain the failure; it stays -1 if no exit was seen
    // within two seconds.
    if (!child->read_line(&line) || line.rfind("READY ", 0) != 0) {
      int status = -1;
      child->wait_exit(&status, std::chrono::milliseconds(2000));
      ADD_FAILURE() << zomlet_test::built_program("tests/middleware/dcps/dcps_peer") << " said \"" << line
                    << "\", exit status " << status;
      return false;
    }
    // "READY " takes 6 characters, and each handle 32 digits plus one separator. The handles
    // therefore start at 6, at 6 + 33 = 39 and at 39 + 33 = 72.
    return parse_hex(line.substr(6, 32), &keys->participant) && parse_hex(line.substr(39, 32), &keys->writer) &&
           parse_hex(line.substr(72, 32), &keys->reader);
  }
  // Meant to be polled: each call first takes what has arrived since the last one. The three
  // entities come through separate readers and need not arrive in the same poll, so the latest
  // sample of each is judged from all that was accumulated.
  bool all_present(const PeerKeys& k) {
    seen_.collect(this, ours_);
    const Seen* p = find_seen(seen_.participants, k.participant);
    const Seen* w = find_seen(seen_.publications, k.writer);
    const Seen* r = find_seen(seen_.subscriptions, k.reader);
    return p != nullptr && p->valid && w != nullptr && w->valid && r != nullptr && r->valid;
  }
  // An entity counts as gone only if it was seen and its latest sample carries no valid data. One
  // that never arrived is not gone, so a test must have waited for all_present before.
  bool all_gone(const PeerKeys& k) {
    seen_.collect(this, ours_);
    const Seen* p = find_seen(seen_.participants, k.participant);
    const Seen* w = find_seen(seen_.publications, k.writer);
    const Seen* r = find_seen(seen_.subscriptions, k.reader);
    return p != nullptr && !p->valid && w != nullptr && !w->valid && r != nullptr && !r->valid;
  }

  // Whether any of the three has left (by what was collected last).
  bool any_gone(const PeerKeys& k) const {
    // Nothing is taken here, so the caller must have collected just before. An entity without a
    // sample is passed over and does not count as gone.
    for (const Seen* s : {find_seen(seen_.participants, k.participant), find_seen(seen_.publications, k.writer),
                          find_seen(seen_.subscriptions, k.reader)})
      if (s != nullptr && !s->valid) return true;
    return false;
  }

  DDS::DomainParticipant* ours_ = nullptr;
  Discovered seen_;
};

// Appends to the three lists and never clears them, so pointers from an earlier find_seen must not
// be used after another call.
void Discovered::collect(DcpsTest*, DDS::DomainParticipant* p) {
  auto reader = [&](const char* name) { return DcpsTest::builtin_reader(p, name); };
  auto add = [](std::vector<Seen>& into, std::vector<Seen> more) { into.insert(into.end(), more.begin(), more.end()); };
  // The name is given twice, once to find the reader and once to choose the sample type in
  // take_builtin. The two must agree, or a sample would be cast to the wrong type.
  add(participants, take_builtin(reader("dds_BuiltinParticipant"), "dds_BuiltinParticipant"));
  add(publications, take_builtin(reader("dds_BuiltinPublications"), "dds_BuiltinPublications"));
  add(subscriptions, take_builtin(reader("dds_BuiltinSubscriptions"), "dds_BuiltinSubscriptions"));
}

// Compares the two fields as they stand, without normalising: 1 s and 0 s with 1000000000 ns would
// count as different.
bool equal(const DDS::Duration_t& a, const DDS::Duration_t& b) { return a.sec == b.sec && a.nanosec == b.nanosec; }

TEST_F(DiscoveryTest, PeerEntitiesArriveWithKeysNamesAndOmgQos) {
  zomlet_test::ChildProcess peer;
  PeerKeys k;
  ASSERT_TRUE(start_peer(&peer, &k));
  // Once this has held, the lookups below find a record for each handle, so their results are used
  // without a null test.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return all_present(k); }));

  // The four bytes are joined with OR, so the result is zero only if each of them is.
  EXPECT_EQ(k.participant.value[12] | k.participant.value[13] | k.participant.value[14] | k.participant.value[15], 0);
  // Byte 12 tells the kind of an endpoint: 0x02 and 0x07 for the keyed writer and reader here,
  // 0x03 and 0x04 for the keyless ones in a later test.
  EXPECT_EQ(k.writer.value[12], 0x02) << "keyed user writer";
  EXPECT_EQ(k.reader.value[12], 0x07) << "keyed user reader";
  // An endpoint shares the first 12 bytes with its participant and differs in the last four.
  EXPECT_EQ(std::memcmp(k.writer.value, k.participant.value, 12), 0);

  const Seen* p = find_seen(seen_.participants, k.participant);
  // The length comes from the size field, so the bytes need no terminating zero.
  const std::string user_data(reinterpret_cast<const char*>(p->user_data.value), static_cast<size_t>(p->user_data.size));
  EXPECT_EQ(user_data, PEER_USER_DATA);

  const Seen* w = find_seen(seen_.publications, k.writer);
  EXPECT_EQ(w->topic_name, PEER_TOPIC);
  EXPECT_EQ(w->type_name, KEYED_TYPE);
  EXPECT_TRUE(same_key(w->participant_key, k.participant));
  DDS::DataWriterQos want_w{};
  // The expected values come from the helper and are not repeated here, except for reliability,
  // which is checked against a fixed value. A change to the peer's QoS is then made in one place.
  set_peer_writer_qos(&want_w);
  EXPECT_EQ(w->writer_qos.reliability.kind, DDS::RELIABLE_RELIABILITY_QOS);
  EXPECT_EQ(w->writer_qos.durability.kind, want_w.durability.kind);
  EXPECT_TRUE(equal(w->writer_qos.deadline.period, want_w.deadline.period));
  EXPECT_TRUE(equal(w->writer_qos.latency_budget.duration, want_w.latency_budget.duration));
  EXPECT_EQ(w->writer_qos.liveliness.kind, want_w.liveliness.kind);
  EXPECT_TRUE(equal(w->writer_qos.liveliness.lease_duration, want_w.liveliness.lease_duration));
  EXPECT_EQ(w->writer_qos.destination_order.kind, want_w.destination_order.kind);
  EXPECT_EQ(w->writer_qos.ownership.kind, want_w.ownership.kind);
  EXPECT_EQ(w->writer_qos.ownership_strength.value, want_w.ownership_strength.value);
  EXPECT_EQ(w->writer_qos.history.kind, want_w.history.kind);
  EXPECT_EQ(w->writer_qos.history.depth, want_w.history.depth);

  const Seen* r = find_seen(seen_.subscriptions, k.reader);
  EXPECT_EQ(r->topic_name, PEER_TOPIC);
  EXPECT_EQ(r->type_name, KEYED_TYPE);
  DDS::DataReaderQos want_r{};
  set_peer_reader_qos(&want_r);
  EXPECT_EQ(r->reader_qos.reliability.kind, DDS::BEST_EFFORT_RELIABILITY_QOS);
  EXPECT_EQ(r->reader_qos.durability.kind, want_r.durability.kind);
  EXPECT_TRUE(equal(r->reader_qos.deadline.period, want_r.deadline.period));
  EXPECT_TRUE(equal(r->reader_qos.latency_budget.duration, want_r.latency_budget.duration));
  EXPECT_TRUE(equal(r->reader_qos.liveliness.lease_duration, want_r.liveliness.lease_duration));
  EXPECT_EQ(r->reader_qos.destination_order.kind, want_r.destination_order.kind);
  EXPECT_EQ(r->reader_qos.ownership.kind, want_r.ownership.kind);
  // A remote reader does not announce its history; the OMG default stands.
  EXPECT_EQ(r->reader_qos.history.kind, DDS::KEEP_LAST_HISTORY_QOS);

  // The peer is asked to leave and must end with status 0, so an error while it removes its
  // entities would fail the test as well.
  peer.send_line("exit");
  int status = -1;
  EXPECT_TRUE(peer.wait_exit(&status));
  EXPECT_EQ(status, 0);
}

TEST_F(DiscoveryTest, CleanExitGivesSamplesWithoutDataPromptly) {
  zomlet_test::ChildProcess peer;
  PeerKeys k;
  ASSERT_TRUE(start_peer(&peer, &k));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return all_present(k); }));
  peer.send_line("exit");
  // The clock starts once the request is sent, so the limit covers the peer's own shutdown as well
  // as the delivery of the three farewells.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(zomlet_test::wait_until([&] { return all_gone(k); }));
  // Well inside the two-second lease: the peer said goodbye.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  const Seen* p = find_seen(seen_.participants, k.participant);
  // Besides lacking data, the last sample must carry an instance state that says the participant
  // is no longer alive.
  EXPECT_NE(p->state, DDS::ALIVE_INSTANCE_STATE);
}

TEST_F(DiscoveryTest, KilledPeerLeavesAtLeaseExpiryNotBefore) {
  zomlet_test::ChildProcess peer;
  PeerKeys k;
  ASSERT_TRUE(start_peer(&peer, &k));
  ASSERT_TRUE(zomlet_test::wait_until([&] { return all_present(k); }));
  // SIGKILL cannot be caught, so the peer says no goodbye and only the expiry of its lease can
  // remove it.
  peer.kill_now(SIGKILL);
  int status = 0;
  // The process is known to be dead before the time is noted, so the measured span does not
  // include the killing itself.
  ASSERT_TRUE(peer.wait_exit(&status));
  const auto killed = std::chrono::steady_clock::now();
  // Watched all along: none of the three leaves before the lease (2 s) is
  // nearly over, and all three leave then.
  std::chrono::steady_clock::duration first_left{};
  // all_gone must run first, because it collects the samples that any_gone then only looks at. A
  // zero duration means that nothing has left yet, so first_left is set once, at the first poll
  // that finds one of the three gone.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    const bool gone = all_gone(k);
    if (first_left == std::chrono::steady_clock::duration{} && any_gone(k))
      first_left = std::chrono::steady_clock::now() - killed;
    return gone;
  }));
  // The lease runs from the last sign of life, which came before the kill. If that was 0.3 s
  // earlier, a lease of 2 s ends 1.7 s after the kill, so the limit is set below two seconds.
  EXPECT_GE(first_left, 1500ms) << "the killed peer counted as present until its lease expired";
}

TEST_F(DiscoveryTest, OwnEntitiesAreDiscoveredToo) {
  // The topic has no key, which is why the handles below are expected to show the keyless kinds.
  DDS::Topic* topic = test_topic(ours_, "own_topic", false);
  ASSERT_NE(topic, nullptr);
  DDS::Publisher* pub = DDS::DomainParticipant::create_publisher(ours_, nullptr, nullptr, 0);
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(ours_, nullptr, nullptr, 0);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub, topic, nullptr, nullptr, 0);
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, topic, nullptr, nullptr, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(r, nullptr);
  // The handles come from the entities themselves and must be the ones under which the discovery
  // readers report them.
  const DDS::InstanceHandle_t ph = DDS::Entity::get_instance_handle(ours_);
  const DDS::InstanceHandle_t wh = DDS::Entity::get_instance_handle(w);
  const DDS::InstanceHandle_t rh = DDS::Entity::get_instance_handle(r);
  EXPECT_EQ(wh.value[12], 0x03) << "keyless writer";
  EXPECT_EQ(rh.value[12], 0x04) << "keyless reader";
  // It is enough that a sample for each handle was seen. The first poll may already find all
  // three, as nothing has to cross a process boundary.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    seen_.collect(this, ours_);
    return find_seen(seen_.participants, ph) != nullptr && find_seen(seen_.publications, wh) != nullptr &&
           find_seen(seen_.subscriptions, rh) != nullptr;
  }));
  EXPECT_EQ(find_seen(seen_.publications, wh)->topic_name, "own_topic");
  EXPECT_EQ(find_seen(seen_.publications, wh)->type_name, PLAIN_TYPE);
}

// A partition list the QoS record owns (finalize frees it).
DDS::Sequence<char*>* partition_names(const std::vector<std::string>& names) {
  // The sequence, its array and each string are separate blocks from the C allocator, so that the
  // record's cleanup can release them one by one. The names are copied, and the caller's vector
  // may go away afterwards.
  auto* seq = static_cast<DDS::Sequence<char*>*>(calloc(1, sizeof(DDS::Sequence<char*>)));
  seq->length = seq->maximum = static_cast<uint32_t>(names.size());
  seq->buffer = static_cast<char**>(calloc(names.size(), sizeof(char*)));
  for (size_t i = 0; i < names.size(); ++i) seq->buffer[i] = strdup(names[i].c_str());
  return seq;
}

// Three groups are compared: a writer whose publisher sets partitions and presentation, a reader
// whose subscriber sets too many partitions, and a reader whose subscriber sets nothing.
TEST_F(DiscoveryTest, EndpointsCarryTheGroupQosOfTheirPublisherAndSubscriber) {
  DDS::Topic* topic = test_topic(ours_, "group_topic", false);
  ASSERT_NE(topic, nullptr);
  DDS::PublisherQos pq;
  DDS::DomainParticipant::get_default_publisher_qos(ours_, &pq);
  pq.partition.name = partition_names({"p1", "p*"});
  pq.presentation = {DDS::TOPIC_PRESENTATION_QOS, true, true};
  DDS::Publisher* pub = DDS::DomainParticipant::create_publisher(ours_, &pq, nullptr, 0);
  // The names are freed right after creation, so the publisher must hold its own copy for
  // discovery to report them later.
  DDS::PublisherQos::finalize(&pq);
  // More names, and longer ones, than the policy type holds: cut to 64 of
  // 255 characters.
  std::vector<std::string> many;
  // The number comes first, so the names still differ after the cut. For i = 12 the name has 302
  // characters, of which "12" and 253 times x remain.
  for (int i = 0; i < 70; ++i) many.push_back(std::to_string(i) + std::string(300, 'x'));
  DDS::SubscriberQos sq;
  DDS::DomainParticipant::get_default_subscriber_qos(ours_, &sq);
  sq.partition.name = partition_names(many);
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(ours_, &sq, nullptr, 0);
  DDS::SubscriberQos::finalize(&sq);
  ASSERT_NE(pub, nullptr);
  ASSERT_NE(sub, nullptr);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub, topic, nullptr, nullptr, 0);
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, topic, nullptr, nullptr, 0);
  // Same topic, but a subscriber created without a QoS, to show what the defaults look like from
  // outside.
  DDS::DataReader* plain = DDS::Subscriber::create_datareader(
      DDS::DomainParticipant::create_subscriber(ours_, nullptr, nullptr, 0), topic, nullptr, nullptr, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(plain, nullptr);
  const DDS::InstanceHandle_t wh = DDS::Entity::get_instance_handle(w);
  const DDS::InstanceHandle_t rh = DDS::Entity::get_instance_handle(r);
  const DDS::InstanceHandle_t ph = DDS::Entity::get_instance_handle(plain);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    seen_.collect(this, ours_);
    return find_seen(seen_.publications, wh) != nullptr && find_seen(seen_.subscriptions, rh) != nullptr &&
           find_seen(seen_.subscriptions, ph) != nullptr;
  }));
  const Seen* writer = find_seen(seen_.publications, wh);
  EXPECT_EQ(writer->partitions, (std::vector<std::string>{"p1", "p*"}));
  EXPECT_EQ(writer->presentation.access_scope, DDS::TOPIC_PRESENTATION_QOS);
  EXPECT_TRUE(writer->presentation.coherent_access);
  EXPECT_TRUE(writer->presentation.ordered_access);
  const Seen* reader = find_seen(seen_.subscriptions, rh);
  ASSERT_EQ(reader->partitions.size(), 64u);
  // The first 64 names are kept in their order and the last six dropped, so entry i is always
  // many[i] cut to 255 characters.
  for (size_t i = 0; i < reader->partitions.size(); ++i)
    EXPECT_EQ(reader->partitions[i], many[i].substr(0, 255)) << i;
  // Only the partition was changed for this subscriber, so its presentation must still be the
  // default.
  EXPECT_EQ(reader->presentation.access_scope, DDS::INSTANCE_PRESENTATION_QOS);
  EXPECT_FALSE(reader->presentation.coherent_access);
  const Seen* default_group = find_seen(seen_.subscriptions, ph);
  // The default partition may be reported as no name at all or as one empty name; both mean the
  // same.
  EXPECT_TRUE(default_group->partitions.empty() ||
              default_group->partitions == std::vector<std::string>{""})
      << "the default partition";
  EXPECT_EQ(default_group->presentation.access_scope, DDS::INSTANCE_PRESENTATION_QOS);
}

}  // namespace
}  // namespace dcps_test

namespace dcps_test {
namespace {

// A discovery reader facing entities that come and go (a churning domain)
// forgets each one once its disposal has been taken: what it keeps per
// instance does not grow with every writer the domain ever had.
TEST_F(DcpsTest, DiscoveryReadersForgetEntitiesThatLeft) {
  DDS::DomainParticipant* ours = make_participant();
  ASSERT_NE(ours, nullptr);
  DDS::DataReader* publications = builtin_reader(ours, "dds_BuiltinPublications");
  ASSERT_NE(publications, nullptr);
  // The second participant is made directly with Cyclone in the same process, so its writers reach
  // our reader through discovery alone. Cyclone returns a negative number on failure, hence the
  // test for a positive handle.
  const dds_entity_t pp = dds_create_participant(static_cast<dds_domainid_t>(domain_), nullptr, nullptr);
  ASSERT_GT(pp, 0);
  const dds_entity_t topic = dds_create_topic(pp, &Interop_Keyed_desc, "churn_keyed", nullptr, nullptr);
  ASSERT_GT(topic, 0);
  constexpr int kWriters = 20;
  int disposed = 0, alive = 0;
  // Samples are taken, not read, so each is counted once and the totals grow from poll to poll.
  // Every state other than alive counts as a disposal.
  auto take = [&] {
    for (const Seen& s : take_builtin(publications, "dds_BuiltinPublications")) {
      if (s.state != DDS::ALIVE_INSTANCE_STATE)
        ++disposed;
      else
        ++alive;
    }
  };
  for (int i = 0; i < kWriters; ++i) {
    const dds_entity_t writer = dds_create_writer(pp, topic, nullptr, nullptr);
    ASSERT_GT(writer, 0);
    // Writer i must have been seen before it is deleted, or it might come and go unnoticed and
    // leave nothing to forget. For i = 0 the count must reach 1. The comma runs take first and
    // then gives the comparison as the result.
    ASSERT_TRUE(zomlet_test::wait_until([&] { return take(), alive > i; }));
    ASSERT_EQ(dds_delete(writer), 0);
  }
  // The loop does not wait for disposals, so the remaining ones are collected here until there is
  // one for each writer.
  ASSERT_TRUE(zomlet_test::wait_until([&] { return take(), disposed >= kWriters; }))
      << disposed << " disposals taken, " << alive << " writers seen";
  // The public pointer is cast to the implementation type, because the number of remembered
  // instances is looked up in its internal tables.
  auto* r = static_cast<DDS::dcps::ReaderImpl*>(publications);
  // The tables are read under the reader's own mutex, and no take may follow in this scope while
  // it is held.
  std::lock_guard<std::mutex> lock(r->mutex);
  // The limit leaves room for a few instances but lies far below 20, the number that would remain
  // if none were forgotten.
  EXPECT_LT(r->instances.size(), 5u) << "instances remembered after " << kWriters << " writers left";
  // The two tables describe the same instances, so an entry must leave both together.
  EXPECT_EQ(r->instances.size(), r->instance_handles.size());
  dds_delete(pp);
}

}  // namespace
}  // namespace dcps_test
