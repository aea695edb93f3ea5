// Statistics published by our own participants, received through the
// monitoring readers of another participant: exact counters of a controlled
// writer and reader, the process's resource use, and status totals that
// follow Cyclone's statuses.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "feature_fixture.h"
#include "middleware/dcps/entities.h"

namespace feature_test {
namespace {

using Arrival = Tap::Arrival;
using WriterStats = DDSMonitoring::SimpleDataWriterEntityStatistics;
using ReaderStats = DDSMonitoring::SimpleDataReaderEntityStatistics;
using ParticipantStats = DDSMonitoring::SimpleDomainParticipantEntityStatistics;

// Both rounds of the counting test write this many samples, so the writer's total must grow by 50
// and then by 100 over the baseline, while the change field has to read 50 each time.
constexpr int kPerPeriod = 50;

// The key is captured by value, so the returned predicate stays usable after the argument is gone.
// The null test comes first because key_in dereferences the sample.
std::function<bool(const Arrival&)> about(const DDS::EntityKey_t& key) {
  return [key](const Arrival& a) { return a.sample != nullptr && same_key(key_in(a.sample), key); };
}

// The first statistics sample of key that arrives after since.
template <typename Stats>
const Stats* next_stats(const Tap& tap, const DDS::EntityKey_t& key, Clock::time_point since) {
  // The comparison is strict, so a sample that arrived exactly at since is not accepted; a
  // default-constructed time point lets the earliest arrival through. The result is null when the
  // wait runs out, and otherwise points into the tap's own copy, so it must not be freed here or
  // used after the tap is gone.
  Arrival a = tap.wait_for([&](const Arrival& x) { return x.at > since && about(key)(x); });
  return static_cast<const Stats*>(a.sample);
}

// Gives the payload size the type's own serializer produces, so the byte expectations need no
// hand-computed sizes. A failed serialization counts as 0 and then shows up as a mismatch in the
// byte totals.
uint32_t serialized_size(const Sample& s) {
  DDS::SerializedPayload p;
  return DDS::TypeSupport::serialize(sample_support(), &s, &p) == DDS::RETCODE_OK
             ? static_cast<uint32_t>(p.bytes.size())
             : 0;
}

using StatisticsTest = FeatureTest;

// One participant holds the writer and reader, and a second one receives their statistics. The
// test takes a baseline from the writer's first sample, then adds its own counts of samples and
// bytes and compares them with each later sample.
TEST_F(StatisticsTest, ControlledWriterAndReaderCountExactlyWhatPassedInEachPeriod) {
  DDS::DomainParticipant* app = participant("app");
  DDS::DomainParticipant* observer = participant("observer");
  ASSERT_NE(app, nullptr);
  ASSERT_NE(observer, nullptr);
  Tap writer_stats(observer, "dds_DataWriterEntityStatistics");
  Tap reader_stats(observer, "dds_DataReaderEntityStatistics");
  ASSERT_TRUE(writer_stats.attached() && reader_stats.attached());
  // Reliable with keep-all history, because a lost or overwritten sample would leave the received
  // count below the sent count that it is compared with.
  const auto reliable = [](DDS::DataReaderQos* q) {
    q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    q->history.kind = DDS::KEEP_ALL_HISTORY_QOS;
  };
  DDS::DataWriter* w = writer(app, "counted", nullptr);
  DDS::DataReader* r = reader(app, "counted", reliable);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(r, nullptr);
  // Nothing may be written before the match: the reader's totals are later compared with the
  // writer's, which only agree if the reader was there from the first write.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    DDS::PublicationMatchedStatus m{};
    DDS::DataWriter::get_publication_matched_status(w, &m);
    return m.current_count == 1;
  }));

  // The reader takes everything as it comes.
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    DDS::DataSeq* data = DDS::DataSeq::create(0);
    DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
    while (!stop) {
      if (DDS::DataReader::take(r, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
        // Only a successful take is followed by return_loan; when there was nothing to take, the
        // loop just sleeps and polls again.
        DDS::DataReader::return_loan(r, data, infos);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    DDS::DataSeq::destroy(data);
    DDS::SampleInfoSeq::destroy(infos);
  });

  const DDS::EntityKey_t wkey = key_of(w);
  const DDS::EntityKey_t rkey = key_of(r);
  // Any sample will do as the baseline, since no write has happened yet.
  const WriterStats* before = next_stats<WriterStats>(writer_stats, wkey, Clock::time_point{});
  ASSERT_NE(before, nullptr);
  // The fixture's default monitoring section sets period to 1.
  EXPECT_EQ(before->period.sec, 1);
  uint64_t expected_count = before->sent_sample_count;
  uint64_t expected_bytes = before->sent_sample_bytes;
  Clock::time_point mark = Clock::now();
  for (int period = 0; period < 2; ++period) {
    // Right after one statistics sample, exactly 50 writes; the next sample
    // covers exactly them.
    uint64_t bytes = 0;
    // The exact change of 50 depends on all these writes finishing before the writer's next
    // statistics sample is made; a burst split over two samples would fail the checks below.
    for (int i = 0; i < kPerPeriod; ++i) {
      std::string text(static_cast<size_t>(i), 'x');  // sizes differ sample by sample
      Sample s{i, text.data()};
      ASSERT_EQ(DDS::DataWriter::write(w, &s, &DDS::HANDLE_NIL), DDS::RETCODE_OK);
      bytes += serialized_size(s);
    }
    expected_count += kPerPeriod;
    expected_bytes += bytes;
    const WriterStats* ws = next_stats<WriterStats>(writer_stats, wkey, mark);
    ASSERT_NE(ws, nullptr);
    // Moved past the sample just checked, so that the next round waits for a newer one.
    mark = Clock::now();
    EXPECT_EQ(ws->sent_sample_count, expected_count);
    EXPECT_EQ(ws->sent_sample_count_change, static_cast<uint64_t>(kPerPeriod));
    EXPECT_EQ(ws->sent_sample_bytes, expected_bytes);
    EXPECT_EQ(ws->sent_sample_bytes_change, bytes);
    EXPECT_EQ(ws->publication_matched_status.current_count, 1);
  }
  // The reader saw all of them in the same periods.
  const ReaderStats* rs = next_stats<ReaderStats>(reader_stats, rkey, mark);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->recv_sample_count, expected_count);
  EXPECT_EQ(rs->recv_sample_bytes, expected_bytes);
  EXPECT_EQ(rs->subscription_matched_status.current_count, 1);
  stop = true;
  taker.join();
  // Each period's statistics taken, and none of their instances remembered
  // by the monitoring readers: nothing per entity beyond Cyclone's own.
  DDS::Subscriber* builtin = DDS::DomainParticipant::get_builtin_subscriber(observer);
  for (const char* name : {"dds_DataWriterEntityStatistics", "dds_DataReaderEntityStatistics"}) {
    DDS::dcps::ReaderImpl* stats = DDS::dcps::impl(DDS::Subscriber::lookup_datareader_by_name(builtin, name));
    ASSERT_NE(stats, nullptr) << name;
    // Data can still arrive while the test looks, so the reader's containers are read under its
    // own mutex.
    std::lock_guard<std::mutex> lock(stats->mutex);
    EXPECT_TRUE(stats->instances.empty()) << name;
    EXPECT_TRUE(stats->instance_handles.empty()) << name;
  }
}

uint64_t ns(const DDS::Duration_t& d) { return static_cast<uint64_t>(d.sec) * 1000000000ull + d.nanosec; }

// RUSAGE_SELF covers all threads of the process, so the middleware's threads count here too.
uint64_t user_cpu_ns() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<uint64_t>(ru.ru_utime.tv_sec) * 1000000000ull + static_cast<uint64_t>(ru.ru_utime.tv_usec) * 1000ull;
}

TEST_F(StatisticsTest, ParticipantStatisticsCarryTheProcessCpuTimesAndMemory) {
  DDS::DomainParticipant* app = participant("app");
  ASSERT_NE(app, nullptr);
  Tap stats(app, "dds_DomainParticipantEntityStatistics");
  const ParticipantStats* first = next_stats<ParticipantStats>(stats, key_of(app), Clock::time_point{});
  ASSERT_NE(first, nullptr);
  // Burn 300 ms of CPU so that the statistics have a change to report.
  const uint64_t burn_from = user_cpu_ns();
  // Volatile keeps the compiler from removing the loop. The loop is bounded by wall time as well,
  // so a starved process gives up after 20 s.
  volatile uint64_t sink = 0;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
  while (user_cpu_ns() - burn_from < 300000000ull && Clock::now() < give_up) sink = sink + 1;
  const ParticipantStats* s = next_stats<ParticipantStats>(stats, key_of(app), Clock::now());
  ASSERT_NE(s, nullptr);
  // Read after the sample arrived: CPU time does not go backwards, so the reported value may not
  // exceed this one. With 800 ms reported and 830 ms now, the gap of 30 ms must fit in the
  // sample's change plus 50 ms.
  const uint64_t user_now = user_cpu_ns();
  const uint64_t reported = ns(s->process.user_cpu_time);
  EXPECT_LE(reported, user_now);
  EXPECT_LE(user_now - reported, ns(s->process.user_cpu_time_change) + 50000000ull)
      << "the time the OS reports now is at most one period's change (plus slack) past the sample";
  // The bound is 200 ms, not 300, because a sample that arrives after the loop may have been
  // measured shortly before it ended.
  EXPECT_GE(ns(s->process.user_cpu_time) - ns(first->process.user_cpu_time), 200000000ull)
      << "the 300 ms of CPU burnt show";

  // The first two fields of statm are the total and resident sizes, both in pages, hence the
  // multiplication by the page size. The tolerances of 64 MiB and 8 MiB allow for memory changing
  // between the sample and this read.
  FILE* f = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(f, nullptr);
  unsigned long long pages = 0, resident = 0;
  ASSERT_EQ(std::fscanf(f, "%llu %llu", &pages, &resident), 2);
  std::fclose(f);
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  EXPECT_NEAR(static_cast<double>(s->process.physical_memory_bytes), resident * page, 8.0 * 1024 * 1024);
  EXPECT_NEAR(static_cast<double>(s->process.total_memory_bytes), pages * page, 64.0 * 1024 * 1024);
}

// An incompatible pair in two participants: both sides count it with the
// policy that failed; a compatible pair matches and unmatches.
struct IncompatibleCase {
  const char* what;
  std::function<void(DDS::DataWriterQos*)> writer;
  std::function<void(DDS::DataReaderQos*)> reader;
  // Expected as last_policy_id on both sides, in the writer's offered and the reader's requested
  // status.
  DDS::QosPolicyId_t policy;
};

// The writers live in a and the readers in b, while both taps sit on a, so the reader statistics
// have to cross from the other participant.
TEST_F(StatisticsTest, StatusTotalsFollowCycloneStatuses) {
  const IncompatibleCase cases[] = {
      {"best-effort writer, reliable reader",
       [](DDS::DataWriterQos* q) { q->reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS; },
       [](DDS::DataReaderQos* q) { q->reliability.kind = DDS::RELIABLE_RELIABILITY_QOS; }, 11},
      {"writer offers a 2 s deadline, reader asks for 1 s",
       [](DDS::DataWriterQos* q) { q->deadline.period = DDS::Duration_t{2, 0}; },
       [](DDS::DataReaderQos* q) { q->deadline.period = DDS::Duration_t{1, 0}; }, 4},
  };
  DDS::DomainParticipant* a = participant("a");
  DDS::DomainParticipant* b = participant("b");
  Tap writer_stats(a, "dds_DataWriterEntityStatistics");
  Tap reader_stats(a, "dds_DataReaderEntityStatistics");
  int index = 0;
  for (const IncompatibleCase& c : cases) {
    // Each case gets its own topic, incompatible0 and then incompatible1, because the earlier
    // case's writer and reader still exist and could otherwise add to the counts.
    const std::string topic = "incompatible" + std::to_string(index++);
    DDS::DataWriter* w = writer(a, topic.c_str(), c.writer);
    DDS::DataReader* r = reader(b, topic.c_str(), c.reader);
    ASSERT_NE(w, nullptr) << c.what;
    ASSERT_NE(r, nullptr) << c.what;
    // The total is cumulative, so waiting for at least 1 also works if the first sample showing
    // the mismatch was missed. The key check runs first and guards the cast against a null sample.
    Arrival ws = writer_stats.wait_for([&](const Arrival& x) {
      return about(key_of(w))(x) &&
             static_cast<const WriterStats*>(x.sample)->offered_incompatible_qos_status.total_count >= 1;
    });
    ASSERT_NE(ws.sample, nullptr) << c.what;
    EXPECT_EQ(static_cast<const WriterStats*>(ws.sample)->offered_incompatible_qos_status.last_policy_id, c.policy)
        << c.what;
    // An incompatible reader is counted but never becomes a match.
    EXPECT_EQ(static_cast<const WriterStats*>(ws.sample)->publication_matched_status.current_count, 0) << c.what;
    Arrival rs = reader_stats.wait_for([&](const Arrival& x) {
      return about(key_of(r))(x) &&
             static_cast<const ReaderStats*>(x.sample)->requested_incompatible_qos_status.total_count >= 1;
    });
    ASSERT_NE(rs.sample, nullptr) << c.what;
    EXPECT_EQ(static_cast<const ReaderStats*>(rs.sample)->requested_incompatible_qos_status.last_policy_id, c.policy)
        << c.what;
  }

  DDS::DataWriter* w = writer(a, "matched", nullptr);
  DDS::DataReader* r = reader(b, "matched", nullptr);
  const Arrival matched = writer_stats.wait_for([&](const Arrival& x) {
    return about(key_of(w))(x) && static_cast<const WriterStats*>(x.sample)->publication_matched_status.current_count == 1;
  });
  ASSERT_NE(matched.sample, nullptr);
  EXPECT_EQ(static_cast<const WriterStats*>(matched.sample)->publication_matched_status.total_count, 1);
  // Deleting b while it still contains its readers must succeed; it takes away the only match of
  // w, and r must not be used afterwards.
  ASSERT_EQ(DDS::DomainParticipantFactory::delete_participant(DDS::DomainParticipantFactory::get_instance(), b),
            DDS::RETCODE_OK);
  (void)r;
  const Arrival unmatched = writer_stats.wait_for([&](const Arrival& x) {
    return about(key_of(w))(x) && static_cast<const WriterStats*>(x.sample)->publication_matched_status.current_count == 0;
  });
  ASSERT_NE(unmatched.sample, nullptr);
  const auto* u = static_cast<const WriterStats*>(unmatched.sample);
  // Losing the reader takes the current count from 1 to 0, a change of -1. The total counts
  // matches ever made, so it stays at 1 with a change of 0.
  EXPECT_EQ(u->publication_matched_status.current_count_change, -1);
  EXPECT_EQ(u->publication_matched_status.total_count, 1);
  EXPECT_EQ(u->publication_matched_status.total_count_change, 0);
}

}  // namespace
}  // namespace feature_test
