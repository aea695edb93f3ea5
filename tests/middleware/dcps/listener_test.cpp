// Listener threading: callbacks on middleware threads only, re-announced
// while unread samples remain, announced for samples that came before the
// listener, stopped and drained by delete and shutdown; the time-based
// filter; the writer each sample names.
#include <dds/dds.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "builtin_samples.h"
#include "dcps_fixture.h"
#include "interop.h"

namespace dcps_test {
namespace {

using namespace std::chrono_literals;

// State shared with the C callbacks (reached through context slot 0).
struct Probe {
  std::mutex mutex;  // taken by the callback
  std::atomic<int> calls{0};
  std::atomic<int> received{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> on_caller_thread{false};
  std::thread::id caller;
  int32_t max_per_call = 8;
  // When set, a callback does not return before deleting is set, then
  // lingers: a delete issued at that point meets a callback still running.
  bool hold_until_deleting = false;
  std::atomic<bool> deleting{false};
  std::chrono::milliseconds linger{0};
  std::map<int32_t, std::vector<int64_t>> stamps;  // per key: source timestamps, ns
  std::vector<std::chrono::steady_clock::time_point> call_times;  // under mutex
};

// The running test's probe, for a callback that comes before the context.
Probe* current_probe = nullptr;

Probe* probe_of(DDS::DataReader* r) {
  auto* p = static_cast<Probe*>(DDS::Entity::get_context(r, 0));
  return p != nullptr ? p : current_probe;
}

// Takes at most max_per_call samples under the probe's mutex.
void take_some(DDS::DataReader* reader) {
  Probe* p = probe_of(reader);
  if (std::this_thread::get_id() == p->caller) p->on_caller_thread = true;
  p->entered = true;
  std::lock_guard<std::mutex> lock(p->mutex);
  ++p->calls;
  p->call_times.push_back(std::chrono::steady_clock::now());
  DDS::DataSeq* data = DDS::DataSeq::create(p->max_per_call);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(p->max_per_call);
  if (DDS::DataReader::take(reader, data, infos, p->max_per_call, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::SampleInfoSeq::length(infos); ++i) {
      const DDS::SampleInfo* info = DDS::SampleInfoSeq::get(infos, i);
      auto* s = static_cast<Keyed*>(DDS::DataSeq::get(data, i));
      if (s == nullptr) continue;
      ++p->received;
      p->stamps[s->id].push_back(static_cast<int64_t>(info->source_timestamp.sec) * 1000000000 +
                                 info->source_timestamp.nanosec);
    }
  }
  DDS::DataReader::return_loan(reader, data, infos);
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
  if (p->hold_until_deleting) zomlet_test::wait_until([p] { return p->deleting.load(); }, 10s);
  if (p->linger.count() > 0) std::this_thread::sleep_for(p->linger);
  p->finished = true;
}

// Takes every sample the reader holds (a reader without a listener); the
// ids of those with data.
std::vector<int32_t> take_ids(DDS::DataReader* reader) {
  std::vector<int32_t> ids;
  DDS::DataSeq* data = DDS::DataSeq::create(0);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
  while (DDS::DataReader::take(reader, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE,
                               DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
      const auto* s = static_cast<const Keyed*>(DDS::DataSeq::get(data, i));
      if (s != nullptr) ids.push_back(s->id);
    }
    DDS::DataReader::return_loan(reader, data, infos);
  }
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
  return ids;
}

DDS::DataReaderListener data_listener(void (*fn)(DDS::DataReader*)) {
  DDS::DataReaderListener l{};
  l.on_data_available = fn;
  return l;
}

class ListenerTest : public DcpsTest {
 protected:
  void SetUp() override {
    DcpsTest::SetUp();
    p_ = make_participant();
    ASSERT_NE(p_, nullptr);
    topic_ = test_topic(p_, "listener_topic", true);
    ASSERT_NE(topic_, nullptr);
    pub_ = DDS::DomainParticipant::create_publisher(p_, nullptr, nullptr, 0);
    sub_ = DDS::DomainParticipant::create_subscriber(p_, nullptr, nullptr, 0);
    probe_.caller = std::this_thread::get_id();
    current_probe = &probe_;
  }
  void TearDown() override {
    DcpsTest::TearDown();
    current_probe = nullptr;
  }
  DDS::DataWriter* writer(bool transient_local = false) {
    DDS::DataWriterQos q;
    DDS::Publisher::get_default_datawriter_qos(pub_, &q);
    q.history.kind = DDS::KEEP_ALL_HISTORY_QOS;
    if (transient_local) q.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
    DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub_, topic_, &q, nullptr, 0);
    DDS::DataWriterQos::finalize(&q);
    return w;
  }
  DDS::DataReaderQos reader_qos(bool transient_local = false) {
    DDS::DataReaderQos q;
    DDS::Subscriber::get_default_datareader_qos(sub_, &q);
    q.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS::KEEP_ALL_HISTORY_QOS;
    if (transient_local) q.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
    return q;
  }
  // A reader beside the one under test, polled by the test: a sample it
  // holds was delivered to every matched reader of the participant, which
  // this writer reaches in the same write.
  DDS::DataReader* witness() {
    DDS::DataReaderQos q = reader_qos();
    DDS::DataReader* r = DDS::Subscriber::create_datareader(sub_, topic_, &q, nullptr, 0);
    DDS::DataReaderQos::finalize(&q);
    return r;
  }
  static bool matched(DDS::DataWriter* w, int32_t readers) {
    DDS::PublicationMatchedStatus s;
    return DDS::DataWriter::get_publication_matched_status(w, &s) == DDS::RETCODE_OK && s.current_count == readers;
  }
  // A reader of the fixture's QoS.
  DDS::DataReader* reader(const DDS::DataReaderListener* l) {
    DDS::DataReaderQos q = reader_qos();
    DDS::DataReader* r = reader(q, l);
    DDS::DataReaderQos::finalize(&q);
    return r;
  }
  DDS::DataReader* reader(const DDS::DataReaderQos& q, const DDS::DataReaderListener* l) {
    DDS::DataReader* r = DDS::Subscriber::create_datareader(sub_, topic_, &q, nullptr, 0);
    if (r == nullptr) return nullptr;
    DDS::Entity::set_context(r, 0, &probe_);
    if (l != nullptr) DDS::DataReader::set_listener(r, l, DDS::DATA_AVAILABLE_STATUS);
    return r;
  }
  static void write(DDS::DataWriter* w, int32_t id, int32_t value) {
    char text[] = "sample";
    Keyed k{id, text, value};
    ASSERT_EQ(DDS::DataWriter::write(w, &k, &DDS::HANDLE_NIL), DDS::RETCODE_OK);
  }

  DDS::DomainParticipant* p_ = nullptr;
  DDS::Topic* topic_ = nullptr;
  DDS::Publisher* pub_ = nullptr;
  DDS::Subscriber* sub_ = nullptr;
  Probe probe_;
};

TEST_F(ListenerTest, CreatingAReaderUnderTheCallbacksMutexDoesNotDeadlock) {
  DDS::DataWriter* w = writer(true);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 5; ++i) write(w, i, i);
  const DDS::DataReaderListener l = data_listener(take_some);
  DDS::DataReaderQos q = reader_qos(true);
  {
    // Historical data reaches the reader inside its creation.
    std::lock_guard<std::mutex> lock(probe_.mutex);
    DDS::DataReader* r = DDS::Subscriber::create_datareader(sub_, topic_, &q, nullptr, 0);
    ASSERT_NE(r, nullptr);
    DDS::Entity::set_context(r, 0, &probe_);
    ASSERT_EQ(DDS::DataReader::set_listener(r, &l, DDS::DATA_AVAILABLE_STATUS), DDS::RETCODE_OK);
    // The samples are announced while the creator still holds the mutex:
    // the callback waits for it on a thread of its own.
    ASSERT_TRUE(zomlet_test::wait_until([&] { return probe_.entered.load(); }));
  }
  DDS::DataReaderQos::finalize(&q);
  EXPECT_TRUE(zomlet_test::wait_until([&] { return probe_.received == 5; }));
  EXPECT_FALSE(probe_.on_caller_thread);
}

TEST_F(ListenerTest, ListenerGivenAtCreationIsNeverCalledInsideTheCall) {
  DDS::DataWriter* w = writer(true);
  for (int i = 0; i < 3; ++i) write(w, i, i);
  const DDS::DataReaderListener l = data_listener(take_some);
  DDS::DataReaderQos q = reader_qos(true);
  // The listener comes with the creation, and the mutex is held across it.
  std::unique_lock<std::mutex> lock(probe_.mutex);
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub_, topic_, &q, &l, DDS::DATA_AVAILABLE_STATUS);
  ASSERT_NE(r, nullptr);
  DDS::Entity::set_context(r, 0, &probe_);
  lock.unlock();
  DDS::DataReaderQos::finalize(&q);
  EXPECT_TRUE(zomlet_test::wait_until([&] { return probe_.received == 3; }));
  EXPECT_FALSE(probe_.on_caller_thread);
}

TEST_F(ListenerTest, CallbackThatLeavesSamplesIsCalledAgainUntilAllAreTaken) {
  DDS::DataWriter* w = writer();
  DDS::DataReader* r = reader(nullptr);
  DDS::DataReader* beside = witness();
  ASSERT_NE(beside, nullptr);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w, 2); }));
  // The 20 samples arrive before the listener: its installation announces them.
  for (int i = 0; i < 20; ++i) write(w, i, i);
  size_t beside_holds = 0;
  ASSERT_TRUE(zomlet_test::wait_until([&] { return (beside_holds += take_ids(beside).size()) == 20; }))
      << beside_holds << " of 20 delivered";
  const DDS::DataReaderListener l = data_listener(take_some);
  ASSERT_EQ(DDS::DataReader::set_listener(r, &l, DDS::DATA_AVAILABLE_STATUS), DDS::RETCODE_OK);
  EXPECT_TRUE(zomlet_test::wait_until([&] { return probe_.received == 20; }));
  EXPECT_GE(probe_.calls, 3) << "at most 8 per call";
}

std::atomic<int> builtin_taken{0};
std::atomic<int> builtin_calls{0};

void take_eight_builtin(DDS::DataReader* reader) {
  ++builtin_calls;
  DDS::DataSeq* data = DDS::DataSeq::create(8);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(8);
  if (DDS::DataReader::take(reader, data, infos, 8, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
      auto* s = static_cast<DDS::PublicationBuiltinTopicData*>(DDS::DataSeq::get(data, i));
      if (s != nullptr && std::strncmp(s->topic_name, "burst", 5) == 0) ++builtin_taken;
    }
  }
  DDS::DataReader::return_loan(reader, data, infos);
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

TEST_F(ListenerTest, DiscoveryReaderAnnouncesWaitingSamplesEightAtATime) {
  DDS::DomainParticipant* monitor = make_participant();
  ASSERT_NE(monitor, nullptr);
  DDS::DataReader* publications = builtin_reader(monitor, "dds_BuiltinPublications");
  // Another participant's discovery reader, polled: the process's discovery
  // data reaches every participant's reader together.
  DDS::DomainParticipant* beside = make_participant();
  ASSERT_NE(beside, nullptr);
  DDS::DataReader* beside_publications = builtin_reader(beside, "dds_BuiltinPublications");
  for (int i = 0; i < 20; ++i) {
    DDS::Topic* t = test_topic(p_, ("burst" + std::to_string(i)).c_str(), true);
    ASSERT_NE(DDS::Publisher::create_datawriter(pub_, t, nullptr, nullptr, 0), nullptr);
  }
  int discovered = 0;
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    for (const Seen& s : take_builtin(beside_publications, "dds_BuiltinPublications"))
      if (s.valid && s.topic_name.rfind("burst", 0) == 0) ++discovered;
    return discovered == 20;
  })) << discovered << " of 20 writers discovered";
  const DDS::DataReaderListener l = data_listener(take_eight_builtin);
  ASSERT_EQ(DDS::DataReader::set_listener(publications, &l, DDS::DATA_AVAILABLE_STATUS), DDS::RETCODE_OK);
  EXPECT_TRUE(zomlet_test::wait_until([] { return builtin_taken == 20; }, 10s)) << builtin_taken << " taken in "
                                                                                 << builtin_calls << " calls";
}

std::atomic<DDS::Subscriber*> told_subscriber{nullptr};

void on_data_on_readers(DDS::Subscriber* subscriber) { told_subscriber = subscriber; }

TEST_F(ListenerTest, SubscriberListeningForDataOnReadersIsToldInsteadOfItsReaders) {
  DDS::SubscriberListener sl{};
  sl.on_data_on_readers = on_data_on_readers;
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(p_, nullptr, &sl, DDS::DATA_ON_READERS_STATUS);
  ASSERT_NE(sub, nullptr);
  DDS::DataReaderQos q = reader_qos();
  ASSERT_NE(DDS::Subscriber::create_datareader(sub, topic_, &q, nullptr, 0), nullptr);
  DDS::DataReaderQos::finalize(&q);
  DDS::DataWriter* w = writer();
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    write(w, 3, 3);
    return told_subscriber.load() == sub;
  }, 10s));
}

TEST_F(ListenerTest, DeletingAReaderWaitsForItsRunningCallback) {
  DDS::DataWriter* w = writer();
  probe_.hold_until_deleting = true;
  probe_.linger = 300ms;
  const DDS::DataReaderListener l = data_listener(take_some);
  DDS::DataReader* r = reader(&l);
  DDS::DataReader* beside = witness();
  ASSERT_NE(beside, nullptr);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    write(w, 1, 1);
    return probe_.entered.load();
  }, 10s));
  probe_.deleting = true;
  ASSERT_EQ(DDS::Subscriber::delete_datareader(sub_, r), DDS::RETCODE_OK);
  EXPECT_TRUE(probe_.finished) << "delete returned while the callback still ran";
  const int calls = probe_.calls;
  write(w, 2, 2);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    const std::vector<int32_t> ids = take_ids(beside);
    return std::find(ids.begin(), ids.end(), 2) != ids.end();
  }));
  // Sample 2 has arrived; a callback of the deleted reader would come
  // within this time. Nothing to wait for: what is checked is an absence.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe_.calls, calls) << "a deleted reader is not called back";
}

struct SelfDelete {
  DDS::Subscriber* subscriber;
  std::atomic<int> result{-1};
};

void delete_self(DDS::DataReader* reader) {
  auto* s = static_cast<SelfDelete*>(DDS::Entity::get_context(reader, 1));
  if (s->result == -1) s->result = DDS::Subscriber::delete_datareader(s->subscriber, reader);
}

TEST_F(ListenerTest, AReaderMayDeleteItselfFromItsOwnCallback) {
  DDS::DataWriter* w = writer();
  SelfDelete state{sub_};
  DDS::DataReader* r = reader(nullptr);
  DDS::Entity::set_context(r, 1, &state);
  const DDS::DataReaderListener l = data_listener(delete_self);
  DDS::DataReader::set_listener(r, &l, DDS::DATA_AVAILABLE_STATUS);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    write(w, 1, 1);
    return state.result != -1;
  }, 10s));
  EXPECT_EQ(state.result, DDS::RETCODE_OK);
}

// What a sample screen sees: each payload's encapsulation header, and the id
// (the body's first member, little endian) of every sample it was shown.
struct ScreenProbe {
  std::vector<int32_t> shown;
  bool headers_ok = true;
};

// Drops the samples whose id is a multiple of 3.
bool drop_thirds(const uint8_t* payload, size_t size, void* context) {
  auto* probe = static_cast<ScreenProbe*>(context);
  if (size < 8 || payload[0] != 0x00 || payload[1] != 0x01) {
    probe->headers_ok = false;
    return true;
  }
  const int32_t id = static_cast<int32_t>(payload[4] | payload[5] << 8 | payload[6] << 16 | payload[7] << 24);
  probe->shown.push_back(id);
  return id % 3 != 0;
}

TEST_F(ListenerTest, ASampleScreenDropsSamplesBeforeTheyAreDelivered) {
  DDS::DataWriter* w = writer();
  DDS::DataReader* r = reader(nullptr);
  DDS::DataReader* beside = witness();
  ASSERT_NE(beside, nullptr);
  ScreenProbe screened;
  ASSERT_EQ(DDS::DataReader::set_sample_screen(r, drop_thirds, &screened), DDS::RETCODE_OK);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w, 2); }));
  auto write_and_wait = [&](int32_t first, int32_t count) {
    for (int32_t i = first; i < first + count; ++i) write(w, i, i);
    size_t beside_holds = 0;
    return zomlet_test::wait_until(
        [&] { return (beside_holds += take_ids(beside).size()) == static_cast<size_t>(count); });
  };
  // More than one of the reader's batches, a run of dropped ones included.
  ASSERT_TRUE(write_and_wait(0, 150));
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 150; ++i)
    if (i % 3 != 0) expected.push_back(i);
  std::vector<int32_t> ids = take_ids(r);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(take_ids(r).empty()) << "dropped samples are taken, not left behind";
  EXPECT_TRUE(screened.headers_ok);
  std::sort(screened.shown.begin(), screened.shown.end());
  EXPECT_EQ(screened.shown.size(), 150u);

  // Without the screen every sample comes through again.
  ASSERT_EQ(DDS::DataReader::set_sample_screen(r, nullptr, nullptr), DDS::RETCODE_OK);
  ASSERT_TRUE(write_and_wait(300, 3));
  EXPECT_EQ(take_ids(r).size(), 3u);
  EXPECT_EQ(DDS::DataReader::set_sample_screen(nullptr, drop_thirds, &screened), DDS::RETCODE_BAD_PARAMETER);
}

// Samples of two writers taken in one batch, in runs and interleaved: each
// names the writer that wrote it.
TEST_F(ListenerTest, EverySampleOfABatchNamesItsOwnWriter) {
  DDS::DataWriter* first = writer();
  DDS::DataWriter* second = writer();
  DDS::DataReader* r = reader(nullptr);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(first, 1) && matched(second, 1); }));
  // ids below 100 from the first writer, the others from the second.
  const int32_t order[] = {1, 2, 3, 101, 102, 4, 103, 5, 6, 104};
  for (int32_t id : order) write(id < 100 ? first : second, id, id);
  const DDS::InstanceHandle_t expected[2] = {DDS::Entity::get_instance_handle(first),
                                             DDS::Entity::get_instance_handle(second)};
  std::vector<std::pair<int32_t, DDS::InstanceHandle_t>> got;
  DDS::DataSeq* data = DDS::DataSeq::create(0);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    while (DDS::DataReader::take(r, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                 DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
      for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
        const auto* s = static_cast<const Keyed*>(DDS::DataSeq::get(data, i));
        if (s != nullptr) got.emplace_back(s->id, DDS::SampleInfoSeq::get(infos, i)->publication_handle);
      }
      DDS::DataReader::return_loan(r, data, infos);
    }
    return got.size() == std::size(order);
  }));
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
  for (const auto& [id, handle] : got)
    EXPECT_EQ(std::memcmp(handle.value, expected[id < 100 ? 0 : 1].value, 16), 0) << "sample " << id;
}

TEST_F(ListenerTest, MinimumSeparationDeliversOneSamplePerInstancePerPeriod) {
  DDS::DataWriter* w = writer();
  probe_.max_per_call = 64;
  DDS::DataReaderQos q = reader_qos();
  q.time_based_filter.minimum_separation = {0, 100000000u};
  const DDS::DataReaderListener l = data_listener(take_some);
  DDS::DataReader* r = reader(q, &l);
  DDS::DataReaderQos::finalize(&q);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    DDS::SubscriptionMatchedStatus s;
    return DDS::DataReader::get_subscription_matched_status(r, &s) == DDS::RETCODE_OK && s.current_count == 1;
  }));
  DDS::DataReaderQos got;
  ASSERT_EQ(DDS::DataReader::get_qos(r, &got), DDS::RETCODE_OK);
  EXPECT_EQ(got.time_based_filter.minimum_separation.nanosec, 100000000u);
  DDS::DataReaderQos::finalize(&got);
  // Two instances, each written every 5 ms (the pace of the stream, not a
  // wait) until each has had five samples through the filter: how long that
  // takes depends on the machine, what passes must not.
  const auto delivered = [&](int32_t id) {
    std::lock_guard<std::mutex> lock(probe_.mutex);
    return probe_.stamps[id].size();
  };
  const auto end = std::chrono::steady_clock::now() + 30s;
  while ((delivered(1) < 5 || delivered(2) < 5) && std::chrono::steady_clock::now() < end) {
    write(w, 1, 0);
    write(w, 2, 0);
    std::this_thread::sleep_for(5ms);
  }
  // A third instance's first sample passes the filter; taken, it shows the
  // reader has had everything written before it (one reliable writer).
  write(w, 3, 0);
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    std::lock_guard<std::mutex> lock(probe_.mutex);
    return !probe_.stamps[3].empty();
  }));
  std::lock_guard<std::mutex> lock(probe_.mutex);
  for (int32_t id : {1, 2}) {
    const auto& t = probe_.stamps[id];
    EXPECT_GE(t.size(), 5u) << "instance " << id << ": the filter lets one through per period";
    // Written every 5 ms, delivered at most once per 100 ms of the stream.
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 100000000) << "instance " << id;
  }
}

TEST_F(ListenerTest, APacedReaderTakesAStreamWrittenWithinItsWindowInOneCallAfterTheFirst) {
  DDS::DataWriter* w = writer();
  probe_.max_per_call = 64;
  DDS::DataReader* r = reader(nullptr);
  const DDS::Duration_t window{1, 0};
  ASSERT_EQ(DDS::DataReader::set_listener_pacing(r, &window), DDS::RETCODE_OK);
  const DDS::DataReaderListener l = data_listener(take_some);
  ASSERT_EQ(DDS::DataReader::set_listener(r, &l, DDS::DATA_AVAILABLE_STATUS), DDS::RETCODE_OK);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return matched(w, 1); }));
  write(w, 1, -1);
  ASSERT_TRUE(zomlet_test::wait_until([&] { return probe_.received == 1; }));
  const auto first = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) write(w, 1, i);
  const auto written = std::chrono::steady_clock::now();
  ASSERT_TRUE(zomlet_test::wait_until([&] { return probe_.received == 41; }));
  std::lock_guard<std::mutex> lock(probe_.mutex);
  ASSERT_GE(probe_.call_times.size(), 2u);
  EXPECT_GE(probe_.call_times[1] - probe_.call_times[0], 1s) << "a window after the first call";
  if (written - first < 1s) {
    EXPECT_EQ(probe_.calls, 2) << "every sample written within the window in one call";
  }
}

// Shutdown while a plain Cyclone writer in the process floods our reader.
std::atomic<bool> shut_down{false};
std::atomic<int> late_calls{0};
std::atomic<int> flood_taken{0};

void count_and_take(DDS::DataReader* reader, bool flood) {
  if (shut_down) ++late_calls;
  DDS::DataSeq* data = DDS::DataSeq::create(8);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(8);
  if (DDS::DataReader::take(reader, data, infos, 8, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                            DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK &&
      flood)
    flood_taken += DDS::SampleInfoSeq::length(infos);
  DDS::DataReader::return_loan(reader, data, infos);
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
  if (shut_down) ++late_calls;
}
void take_flood(DDS::DataReader* reader) { count_and_take(reader, true); }
void take_discovery(DDS::DataReader* reader) { count_and_take(reader, false); }

class ShutdownTest : public DcpsTest {};

TEST_F(ShutdownTest, ShutdownDuringAFloodReturnsAndStopsEveryCallback) {
  for (int round = 0; round < 20; ++round) {
    shut_down = false;
    flood_taken = 0;
    DDS::DomainParticipant* p = make_participant();
    ASSERT_NE(p, nullptr) << "round " << round;
    DDS::Topic* topic = test_topic(p, "flood", true);
    DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(p, nullptr, nullptr, 0);
    const DDS::DataReaderListener l = data_listener(take_flood);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(DDS::Subscriber::create_datareader(sub, topic, nullptr, &l, DDS::DATA_AVAILABLE_STATUS), nullptr);
    }
    DDS::Subscriber* builtin = DDS::DomainParticipant::get_builtin_subscriber(p);
    const DDS::DataReaderListener discovery = data_listener(take_discovery);
    DDS::DataReader::set_listener(DDS::Subscriber::lookup_datareader_by_name(builtin, "dds_BuiltinPublications"),
                                  &discovery, DDS::DATA_AVAILABLE_STATUS);
    // The plain participant joins our configured domain, so shutdown ends it too.
    const dds_entity_t pp = dds_create_participant(static_cast<dds_domainid_t>(domain_), nullptr, nullptr);
    const dds_entity_t t = dds_create_topic(pp, &Interop_Keyed_desc, "flood", nullptr, nullptr);
    const dds_entity_t wr = dds_create_writer(pp, t, nullptr, nullptr);
    ASSERT_GT(wr, 0);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      char text[] = "x";
      Interop_Keyed k{0, text, 0};
      while (!stop) {
        for (int i = 0; i < 10 && !stop; ++i) {
          k.id = i;
          ++k.value;
          dds_write(wr, &k);
        }
        std::this_thread::sleep_for(1ms);  // about 10,000 samples a second
      }
    });
    const bool flowing = zomlet_test::wait_until([] { return flood_taken > 0; });
    if (!flowing) {
      stop = true;
      flood.join();
      FAIL() << "round " << round << ": the flood never reached our readers";
    }
    // Each round shuts down at another point of the flood.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * round));
    ASSERT_EQ(DDS::DomainParticipantFactory::shutdown(), DDS::RETCODE_OK);
    shut_down = true;
    // A callback after shutdown would come while the flood goes on; what is
    // checked is an absence, so there is no condition to wait for.
    std::this_thread::sleep_for(20ms);
    stop = true;
    flood.join();
    EXPECT_EQ(late_calls, 0) << "round " << round;
  }
}

}  // namespace
}  // namespace dcps_test
