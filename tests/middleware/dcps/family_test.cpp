// The generated typed family end to end: samples of a monitoring type
// written through <prefix>DataWriter_write arrive through
// <prefix>DataReader_take and are released with _return_loan.
#include <cstring>

#include "dcps_fixture.h"

// The family is exported with C linkage; its operations are declared here as
// a caller outside the program would see them.
extern "C" {
DDS::TypeSupport* DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_get_instance(void);
// The name given here is the one create_topic must be passed later: the topic finds its type
// support by it, so registration comes first.
DDS::ReturnCode_t DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_register_type(
    DDS::DomainParticipant* participant, const char* type_name);
const char* DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_get_type_name(void);
// The sample is passed as an untyped pointer, so the compiler can't check that it is the struct
// this family handles; the caller must get that right.
DDS::ReturnCode_t DDSMonitoring_SimpleDataWriterEntityStatisticsDataWriter_write(DDS::DataWriter* writer,
                                                                                 const void* data,
                                                                                 const DDS::InstanceHandle_t* handle);
// Fills both sequences in parallel: entry i of infos describes entry i of data.
DDS::ReturnCode_t DDSMonitoring_SimpleDataWriterEntityStatisticsDataReader_take(
    DDS::DataReader* reader, DDS::DataSeq* data, DDS::SampleInfoSeq* infos, int32_t max_samples,
    DDS::SampleStateMask sample_states, DDS::ViewStateMask view_states, DDS::InstanceStateMask instance_states);
DDS::ReturnCode_t DDSMonitoring_SimpleDataWriterEntityStatisticsDataReader_return_loan(DDS::DataReader* reader,
                                                                                       DDS::DataSeq* data,
                                                                                       DDS::SampleInfoSeq* infos);
}

namespace dcps_test {
namespace {

class FamilyTest : public DcpsTest {};

TEST_F(FamilyTest, TypedWriteAndTakeOfAMonitoringType) {
  DDS::DomainParticipant* p = make_participant();
  ASSERT_NE(p, nullptr);
  const char* type = DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_get_type_name();
  ASSERT_NE(type, nullptr);
  // Must succeed before create_topic, which refers to the type only by this name.
  ASSERT_EQ(DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_register_type(p, type), DDS::RETCODE_OK);
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(p, "family_stats", type, nullptr, nullptr, 0);
  ASSERT_NE(topic, nullptr);
  DDS::Publisher* pub = DDS::DomainParticipant::create_publisher(p, nullptr, nullptr, 0);
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(p, nullptr, nullptr, 0);
  DDS::DataReaderQos rq;
  DDS::Subscriber::get_default_datareader_qos(sub, &rq);
  rq.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  rq.history.depth = 10;
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, topic, &rq, nullptr, 0);
  DDS::DataReaderQos::finalize(&rq);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub, topic, nullptr, nullptr, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(w, nullptr);
  // Compares pointers: the reader must hold the very object the family's accessor returns, not
  // merely an equal type.
  EXPECT_EQ(DDS::DataReader::get_type_support(r), DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_get_instance());
  // Samples written before the match could miss the reader, and the test would then wait for two
  // that never come.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    DDS::PublicationMatchedStatus s;
    return DDS::DataWriter::get_publication_matched_status(w, &s) == DDS::RETCODE_OK && s.current_count == 1;
  }));

  // Two instances (the type is keyed by entity_key).
  for (uint8_t n = 1; n <= 2; ++n) {
    // Zero-initialised on each pass, so the two keys differ only in the first byte set below.
    DDSMonitoring::SimpleDataWriterEntityStatistics s{};
    s.entity_key.value[0] = n;
    s.entity_key.value[12] = 0x02;
    s.period = {1, 0};
    // Gives 1000 and 2000, so the sum checked later is 3000 only if each sample is counted once.
    s.sent_sample_count = 1000u * n;
    s.publication_matched_status.current_count = n;
    ASSERT_EQ(DDSMonitoring_SimpleDataWriterEntityStatisticsDataWriter_write(w, &s, &DDS::HANDLE_NIL),
              DDS::RETCODE_OK);
  }
  DDS::DataSeq* data = DDS::DataSeq::create(8);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(8);
  uint64_t counts = 0;
  int taken = 0;
  DDS::InstanceHandle_t handles[2]{};
  // The two samples may arrive in separate takes, so the totals build up across polls; a poll
  // whose take fails adds nothing and has no loan to return.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    if (DDSMonitoring_SimpleDataWriterEntityStatisticsDataReader_take(r, data, infos, 8, DDS::ANY_SAMPLE_STATE,
                                                                      DDS::ANY_VIEW_STATE,
                                                                      DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
      for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
        auto* s = static_cast<DDSMonitoring::SimpleDataWriterEntityStatistics*>(DDS::DataSeq::get(data, i));
        // An entry without data is skipped before it is counted, so handles holds only instances
        // whose sample was seen.
        if (s == nullptr) continue;
        EXPECT_EQ(s->entity_key.value[12], 0x02);
        EXPECT_EQ(s->publication_matched_status.current_count, s->entity_key.value[0]);
        counts += s->sent_sample_count;
        // Copied out now because infos is given back below, while the handles are needed after the
        // loop. The bound keeps an unexpected third sample from writing past the array.
        if (taken < 2) handles[taken] = DDS::SampleInfoSeq::get(infos, i)->instance_handle;
        ++taken;
      }
      // Returned after every successful take, so the next poll starts with empty sequences.
      EXPECT_EQ(DDSMonitoring_SimpleDataWriterEntityStatisticsDataReader_return_loan(r, data, infos), DDS::RETCODE_OK);
    }
    // An extra sample also ends the wait, but then shows up as a wrong sum below.
    return taken >= 2;
  }));
  EXPECT_EQ(counts, 3000u);
  EXPECT_NE(std::memcmp(handles[0].value, handles[1].value, 16), 0) << "one instance per entity key";
  EXPECT_EQ(DDS::DataSeq::length(data), 0) << "the loan is returned";
  // The samples are gone; each instance still gives its key from its
  // handle (what Cyclone keeps of an instance is its key alone).
  int keys = 0;
  for (const DDS::InstanceHandle_t& h : handles) {
    // Starts from zero for each handle, so a nonzero count could only come from get_key_value.
    DDSMonitoring::SimpleDataWriterEntityStatistics key{};
    ASSERT_EQ(DDS::DataReader::get_key_value(r, &key, &h), DDS::RETCODE_OK);
    EXPECT_EQ(key.entity_key.value[12], 0x02);
    EXPECT_EQ(key.sent_sample_count, 0u) << "only the key is filled";
    // Sets one bit per key: keys 1 and 2 give 2 | 4 = 6 in either order, while the same key twice
    // would leave 2 or 4.
    keys |= 1 << key.entity_key.value[0];
  }
  EXPECT_EQ(keys, (1 << 1) | (1 << 2)) << "each handle gives its own entity's key";
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

}  // namespace
}  // namespace dcps_test
