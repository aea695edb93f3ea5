// What a take hands out: instance handles that name their instance in the
// instance operations afterwards, however the instance's samples were taken
// before; samples of a type that owns no memory, decoded afresh into those
// of the sequence's returned loans.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "dcps_fixture.h"
#include "middleware/dcps/entities.h"

namespace dcps_test {
namespace {

// A keyed type whose samples own no memory.
struct Counter {
  int32_t id;
  int32_t value;
};

// Built once for the process by the static's initializer. If creation or finish_initialization
// fails, the stored pointer is null for good, and the ASSERT_NE in PlainSamplesTest::SetUp stops
// each test before anything is registered.
DDS::TypeSupport* counter_support() {
  // Must describe Counter member for member, since the tests cast samples straight to that struct.
  // The key on id makes each id an instance of its own.
  static const char* const lines[] = {"!a{(type=Take::Counter,member=2)", "i(key,name=id)", "i(name=value)"};
  static DDS::TypeSupport* ts = [] {
    DDS::TypeSupport* t = DDS::TypeSupport::create_from_metadata(lines, 3);
    return t != nullptr && DDS::TypeSupport::finish_initialization(t) == DDS::RETCODE_OK ? t : nullptr;
  }();
  return ts;
}

// One participant with a reader and a writer on the same keyed topic, and one pair of sequences
// that take and read_instance both use. Each helper returns its loan before it goes on, so the
// sequences are free again for the next call.
class InstancesTest : public DcpsTest {
 protected:
  void SetUp() override {
    DcpsTest::SetUp();
    participant_ = make_participant();
    ASSERT_NE(participant_, nullptr);
    DDS::Topic* topic = test_topic(participant_, "instances", true);
    ASSERT_NE(topic, nullptr);
    make_endpoints(topic);
  }
  void make_endpoints(DDS::Topic* topic) {
    DDS::Publisher* pub = DDS::DomainParticipant::create_publisher(participant_, nullptr, nullptr, 0);
    DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(participant_, nullptr, nullptr, 0);
    DDS::DataReaderQos rq;
    DDS::Subscriber::get_default_datareader_qos(sub, &rq);
    // The helpers wait for an exact number of samples, so none may be lost on the way, and with
    // keep-all history a later sample of an instance does not displace one still untaken.
    rq.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    rq.history.kind = DDS::KEEP_ALL_HISTORY_QOS;
    reader_ = DDS::Subscriber::create_datareader(sub, topic, &rq, nullptr, 0);
    DDS::DataReaderQos::finalize(&rq);
    writer_ = DDS::Publisher::create_datawriter(pub, topic, nullptr, nullptr, 0);
    ASSERT_NE(reader_, nullptr);
    ASSERT_NE(writer_, nullptr);
    // Made once per test and kept across takes: what one return_loan gives back is there for the
    // next take on the same sequence, which is what PlainSamplesTest exercises.
    data_ = DDS::DataSeq::create(0);
    infos_ = DDS::SampleInfoSeq::create(0);
  }
  void TearDown() override {
    DDS::DataSeq::destroy(data_);
    DDS::SampleInfoSeq::destroy(infos_);
    DcpsTest::TearDown();
  }

  void write(int32_t id, int32_t value) {
    // The sample only borrows text_, so nothing is allocated or freed here. With the nil handle
    // the instance is found from the key, id.
    Keyed k{id, text_, value};
    ASSERT_EQ(DDS::DataWriter::write(writer_, &k, &DDS::HANDLE_NIL), DDS::RETCODE_OK);
  }
  void dispose(int32_t id) {
    // Only id matters here: a dispose names its instance by the key, so the 0 for value is a
    // filler.
    Keyed k{id, text_, 0};
    ASSERT_EQ(DDS::DataWriter::dispose(writer_, &k, &DDS::HANDLE_NIL), DDS::RETCODE_OK);
  }
  // Takes until count samples have come; their infos.
  std::vector<DDS::SampleInfo> take(size_t count) {
    // Samples may come over several takes, so the infos add up in out. The result can hold more
    // than count, as each take is unlimited, or fewer if the wait runs out; callers therefore
    // check the size.
    std::vector<DDS::SampleInfo> out;
    zomlet_test::wait_until([&] {
      if (DDS::DataReader::take(reader_, data_, infos_, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE,
                                DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
        // The infos are copied out because the ones in the sequence belong to the loan that is
        // returned right after.
        for (int32_t i = 0; i < DDS::SampleInfoSeq::length(infos_); ++i)
          out.push_back(*DDS::SampleInfoSeq::get(infos_, i));
        DDS::DataReader::return_loan(reader_, data_, infos_);
      }
      return out.size() >= count;
    });
    return out;
  }
  // The ids and values read_instance gives for handle, once a sample is there.
  std::vector<std::pair<int32_t, int32_t>> read_instance(const DDS::InstanceHandle_t& handle) {
    // Reads rather than takes, so the samples stay in the reader. The first successful read ends
    // the wait, with whatever samples the instance holds then.
    std::vector<std::pair<int32_t, int32_t>> out;
    zomlet_test::wait_until([&] {
      const DDS::ReturnCode_t rc =
          DDS::DataReader::read_instance(reader_, data_, infos_, DDS::LENGTH_UNLIMITED, &handle,
                                         DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE);
      // No data yet means the sample may still be on its way, so the wait goes on. Another error
      // ends it at once with out empty, and the caller's comparison fails without sitting out the
      // timeout.
      if (rc != DDS::RETCODE_OK) return rc != DDS::RETCODE_NO_DATA;  // a handle refused is an answer
      for (int32_t i = 0; i < DDS::DataSeq::length(data_); ++i) {
        const auto* k = static_cast<const Keyed*>(DDS::DataSeq::get(data_, i));
        if (k != nullptr) out.emplace_back(k->id, k->value);
      }
      DDS::DataReader::return_loan(reader_, data_, infos_);
      return true;
    });
    return out;
  }

  // An array and not a literal, because Keyed::text is a plain char pointer.
  char text_[8] = "sample";
  DDS::DomainParticipant* participant_ = nullptr;
  DDS::DataReader* reader_ = nullptr;
  DDS::DataWriter* writer_ = nullptr;
  DDS::DataSeq* data_ = nullptr;
  DDS::SampleInfoSeq* infos_ = nullptr;
};

// The same endpoints and sequences, but for Counter. The inherited write, dispose and
// read_instance work on Keyed samples and do not fit this topic; round takes their place.
class PlainSamplesTest : public InstancesTest {
 protected:
  void SetUp() override {
    // Calls the base fixture's SetUp and not InstancesTest's, which would make the endpoints on
    // the Keyed topic.
    DcpsTest::SetUp();
    participant_ = make_participant();
    ASSERT_NE(participant_, nullptr);
    ASSERT_NE(counter_support(), nullptr);
    ASSERT_EQ(DDS::TypeSupport::register_type(counter_support(), participant_, "Take::Counter"), DDS::RETCODE_OK);
    DDS::TopicQos qos;
    DDS::DomainParticipant::get_default_topic_qos(participant_, &qos);
    DDS::Topic* topic = DDS::DomainParticipant::create_topic(participant_, "counters", "Take::Counter", &qos, nullptr, 0);
    DDS::TopicQos::finalize(&qos);
    ASSERT_NE(topic, nullptr);
    make_endpoints(topic);
  }
  // Writes ids 1 to 3 with value base + id and takes them into the
  // fixture's sequence (kept across takes): each id's value.
  std::vector<int32_t> round(int32_t base) {
    for (int32_t id = 1; id <= 3; ++id) {
      Counter c{id, base + id};
      EXPECT_EQ(DDS::DataWriter::write(writer_, &c, &DDS::HANDLE_NIL), DDS::RETCODE_OK);
    }
    // Zero marks an id that never came: base + id is above zero for each base used.
    std::vector<int32_t> got(3, 0);
    size_t seen = 0;
    zomlet_test::wait_until([&] {
      if (DDS::DataReader::take(reader_, data_, infos_, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE,
                                DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
        for (int32_t i = 0; i < DDS::DataSeq::length(data_); ++i) {
          const auto* c = static_cast<const Counter*>(DDS::DataSeq::get(data_, i));
          // Keeps the index below in range: ids 1 to 3 go to slots 0 to 2. With base 20, id 2 puts
          // 22 into got[1].
          if (c == nullptr || c->id < 1 || c->id > 3) continue;
          got[static_cast<size_t>(c->id - 1)] = c->value;
          ++seen;
        }
        DDS::DataReader::return_loan(reader_, data_, infos_);
      }
      return seen >= 3;
    });
    return got;
  }
};

// Each take decodes into the samples the previous loan returned: every
// sample of a batch its own, holding its own sample's values.
TEST_F(PlainSamplesTest, EachSampleOfATakeIntoReturnedSamplesHoldsItsOwnValues) {
  // The first round fills fresh samples, the later two get those the round before gave back. A
  // stale sample would show as 11 where 21 is expected; two entries sharing one sample would count
  // the same id twice and leave another slot at 0.
  for (int32_t base : {10, 20, 30}) {
    EXPECT_EQ(round(base), (std::vector<int32_t>{base + 1, base + 2, base + 3})) << "round " << base;
  }
}

// Three writes per instance: the first makes it known to the reader, the second yields the handle
// under test from a sample that is no longer new, the third is what that handle must find.
TEST_F(InstancesTest, AHandleOfALaterSampleNamesItsInstance) {
  write(1, 10);
  write(2, 20);
  ASSERT_EQ(take(2).size(), 2u);
  write(1, 11);
  write(2, 21);
  const std::vector<DDS::SampleInfo> later = take(2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].view_state, DDS::NOT_NEW_VIEW_STATE);
  write(1, 12);
  write(2, 22);
  for (const DDS::SampleInfo& info : later) {
    const std::vector<std::pair<int32_t, int32_t>> got = read_instance(info.instance_handle);
    ASSERT_EQ(got.size(), 1u);
    // The third write gave id 1 the value 12 and id 2 the value 22, so id * 10 + 2 holds only for
    // a sample of that write whose id and value belong together.
    EXPECT_EQ(got[0].second, got[0].first * 10 + 2);
    Keyed key{};
    ASSERT_EQ(DDS::DataReader::get_key_value(reader_, &key, &info.instance_handle), DDS::RETCODE_OK);
    EXPECT_EQ(key.id, got[0].first);
  }
}

// A reader told not to note instances remembers none of those it takes,
// and one its application looks up is still found by its handle.
TEST_F(InstancesTest, AReaderThatNotesNoInstancesKeepsNoneAndStillFindsOneLookedUp) {
  // Set before the first write, so that no instance is noted from the samples taken below.
  ASSERT_EQ(DDS::DataReader::set_instance_notes(reader_, false), DDS::RETCODE_OK);
  for (int32_t id = 1; id <= 3; ++id) write(id, id * 10);
  ASSERT_EQ(take(3).size(), 3u);
  DDS::dcps::ReaderImpl* r = DDS::dcps::impl(reader_);
  {
    // The reader's maps are looked at under its own mutex, and the block ends the lock before the
    // reader is called again.
    std::lock_guard<std::mutex> lock(r->mutex);
    EXPECT_TRUE(r->instances.empty());
    EXPECT_TRUE(r->instance_handles.empty());
  }
  // The earlier sample of id 2 was taken, so this one, 21, is all that read_instance can find.
  write(2, 21);
  Keyed wanted{2, text_, 0};
  const DDS::InstanceHandle_t handle = DDS::DataReader::lookup_instance(reader_, &wanted);
  ASSERT_NE(memcmp(&handle, &DDS::HANDLE_NIL, sizeof handle), 0);
  EXPECT_EQ(read_instance(handle), (std::vector<std::pair<int32_t, int32_t>>{{2, 21}}));
}

TEST_F(InstancesTest, AnInstanceFirstTakenOneSampleAtATimeIsNamedByItsHandle) {
  write(7, 70);
  Keyed first{};
  DDS::SampleInfo info{};
  // Fills the caller's own struct instead of lending through the sequences, so the instance is
  // first met by another call than the take that later supplies its handle.
  ASSERT_TRUE(zomlet_test::wait_until(
      [&] { return DDS::DataReader::take_next_sample(reader_, &first, &info) == DDS::RETCODE_OK; }));
  std::free(first.text);  // the decoded sample's string is the caller's
  write(7, 71);
  const std::vector<DDS::SampleInfo> later = take(1);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].view_state, DDS::NOT_NEW_VIEW_STATE);
  write(7, 72);
  EXPECT_EQ(read_instance(later[0].instance_handle), (std::vector<std::pair<int32_t, int32_t>>{{7, 72}}));
}

// The handle under test comes from the sample written after the dispose, when the instance is
// alive again. As 51 is taken with it, only 52 is left to read.
TEST_F(InstancesTest, AnInstanceDisposedAndWrittenAgainIsNamedByItsHandle) {
  write(5, 50);
  ASSERT_EQ(take(1).size(), 1u);
  dispose(5);
  const std::vector<DDS::SampleInfo> gone = take(1);
  ASSERT_EQ(gone.size(), 1u);
  // Asks only that the instance is not alive, without fixing which of the not-alive states it is
  // in.
  EXPECT_NE(gone[0].instance_state, DDS::ALIVE_INSTANCE_STATE);
  write(5, 51);
  const std::vector<DDS::SampleInfo> back = take(1);
  ASSERT_EQ(back.size(), 1u);
  write(5, 52);
  EXPECT_EQ(read_instance(back[0].instance_handle), (std::vector<std::pair<int32_t, int32_t>>{{5, 52}}));
}

}  // namespace
}  // namespace dcps_test
