// QoS between our OMG-valued records and Cyclone: the values that differ,
// infinite durations in their several spellings, deep copies.
#include <dds/dds.h>

#include <cstring>

#include "dcps_fixture.h"
#include "middleware/dcps/qos_util.h"

namespace dcps_test {
namespace {

using DDS::dcps::duration_from_dds;
using DDS::dcps::to_dds;

// One conversion from an OMG duration to Cyclone's signed nanosecond count; what names the row
// when it fails.
struct DurationCase {
  const char* what;
  DDS::Duration_t omg;
  dds_duration_t cyclone;
};

// Both infinite rows have 0x7fffffff seconds and differ only in nanoseconds. In the last row
// 1500000000 ns is clamped to 999999999 instead of carried, so the result is 2.999999999 s, not
// 3.5 s.
const DurationCase DURATIONS[] = {
    {"OMG infinite", {0x7fffffff, 0xffffffffu}, DDS_INFINITY},
    {"infinite spelled with 0x7fffffff nanoseconds", {0x7fffffff, 0x7fffffffu}, DDS_INFINITY},
    {"zero", {0, 0}, 0},
    {"one and a half seconds", {1, 500000000u}, DDS_MSECS(1500)},
    {"nanoseconds past a second are cut", {2, 1500000000u}, DDS_SECS(2) + 999999999},
};

TEST(QosMappingTest, DurationsAndTheirInfiniteSpellings) {
  for (const DurationCase& c : DURATIONS) EXPECT_EQ(to_dds(c.omg), c.cyclone) << c.what;
  // The way back has a single spelling: infinity comes out with 0xffffffff nanoseconds, whichever
  // form went in.
  const DDS::Duration_t inf = duration_from_dds(DDS_INFINITY);
  EXPECT_EQ(inf.sec, 0x7fffffff);
  EXPECT_EQ(inf.nanosec, 0xffffffffu);
  // 2250 ms splits into 2 whole seconds and a remainder of 250000000 ns.
  const DDS::Duration_t d = duration_from_dds(DDS_MSECS(2250));
  EXPECT_EQ(d.sec, 2);
  EXPECT_EQ(d.nanosec, 250000000u);
}

// Each kind is checked halfway, in Cyclone's own QoS object, as well as after the return trip; two
// conversions wrong in the same way would otherwise cancel out.
TEST(QosMappingTest, ReliabilityAndRepresentationsKeepOmgValuesThroughCyclone) {
  struct Case {
    DDS::ReliabilityQosPolicyKind omg;
    dds_reliability_kind_t cyclone;
  };
  for (const Case& c : {Case{DDS::BEST_EFFORT_RELIABILITY_QOS, DDS_RELIABILITY_BEST_EFFORT},
                        Case{DDS::RELIABLE_RELIABILITY_QOS, DDS_RELIABILITY_RELIABLE}}) {
    DDS::DataReaderQos q{};
    DDS::dcps::default_qos(&q);
    q.reliability.kind = c.omg;
    // Cyclone's QoS object belongs to the test and is freed with dds_delete_qos, while the two DDS
    // records are released by finalize.
    dds_qos_t* dq = dds_create_qos();
    to_dds(q, dq);
    dds_reliability_kind_t k;
    dds_duration_t blocking;
    ASSERT_TRUE(dds_qget_reliability(dq, &k, &blocking));
    EXPECT_EQ(k, c.cyclone);
    DDS::DataReaderQos back{};
    DDS::dcps::from_dds(dq, &back);
    EXPECT_EQ(back.reliability.kind, c.omg);
    dds_delete_qos(dq);
    DDS::DataReaderQos::finalize(&q);
    DDS::DataReaderQos::finalize(&back);
  }
  // The default reader QoS holds its representation list behind a pointer, hence the null and
  // length checks before the elements are read. Their order is checked too: XCDR1 first, then
  // XCDR2.
  DDS::DataReaderQos r{};
  DDS::dcps::default_qos(&r);
  ASSERT_NE(r.data_representation.value, nullptr);
  ASSERT_EQ(r.data_representation.value->length, 2u) << "readers accept XCDR1 and XCDR2";
  EXPECT_EQ(r.data_representation.value->buffer[0], DDS::XCDR_DATA_REPRESENTATION);
  EXPECT_EQ(r.data_representation.value->buffer[1], DDS::XCDR2_DATA_REPRESENTATION);
  DDS::DataReaderQos::finalize(&r);
}

TEST(QosRecordTest, CopyIsDeepAndFinalizeReleasesIt) {
  DDS::SubscriberQos src{};
  DDS::dcps::default_qos(&src);
  const char* names[] = {"a", "partition"};
  // make_sequence is given only a count and an element size, so the size passed must fit the type
  // in the cast.
  auto* seq = reinterpret_cast<DDS::Sequence<char*>*>(DDS::dcps::make_sequence(2, sizeof(char*)));
  // The strings are duplicated on the heap because the record owns them and finalize releases
  // them; literals could not be freed.
  for (int i = 0; i < 2; ++i) seq->buffer[i] = strdup(names[i]);
  src.partition.name = seq;
  // Must start zeroed: copy releases what the destination already holds, and a stray pointer would
  // be taken for such content.
  DDS::SubscriberQos dst{};
  ASSERT_EQ(DDS::SubscriberQos::copy(&dst, &src), DDS::RETCODE_OK);
  ASSERT_NE(dst.partition.name, nullptr);
  // Depth is checked at two levels, the sequence itself and a string inside it.
  EXPECT_NE(dst.partition.name, src.partition.name);
  EXPECT_NE(dst.partition.name->buffer[1], src.partition.name->buffer[1]);
  EXPECT_STREQ(dst.partition.name->buffer[1], "partition");
  // Copying over a record that holds something releases it first.
  ASSERT_EQ(DDS::SubscriberQos::copy(&dst, &src), DDS::RETCODE_OK);
  // The source goes first, so that reading the copy afterwards proves it shares no memory with it.
  EXPECT_EQ(DDS::SubscriberQos::finalize(&src), DDS::RETCODE_OK);
  EXPECT_STREQ(dst.partition.name->buffer[0], "a") << "the copy outlives its source";
  EXPECT_EQ(DDS::SubscriberQos::finalize(&dst), DDS::RETCODE_OK);
  // finalize also clears the pointer, leaving no dangling reference in the record.
  EXPECT_EQ(dst.partition.name, nullptr);
}

class EndpointQosTest : public DcpsTest {};

TEST_F(EndpointQosTest, ReaderQosRoundTripAndChangeableParts) {
  DDS::DomainParticipant* p = make_participant();
  DDS::Topic* t = test_topic(p, "qos_topic", true);
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(p, nullptr, nullptr, 0);
  DDS::DataReaderQos q;
  DDS::Subscriber::get_default_datareader_qos(sub, &q);
  q.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  q.deadline.period = {3, 0};
  q.history.depth = 5;
  DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, t, &q, nullptr, 0);
  DDS::DataReaderQos::finalize(&q);
  ASSERT_NE(r, nullptr);
  // Compares pointers, which works because keyed_support returns the same object on each call.
  EXPECT_EQ(DDS::DataReader::get_type_support(r), keyed_support());
  DDS::DataReaderQos got;
  ASSERT_EQ(DDS::DataReader::get_qos(r, &got), DDS::RETCODE_OK);
  EXPECT_EQ(got.reliability.kind, DDS::RELIABLE_RELIABILITY_QOS);
  EXPECT_EQ(got.deadline.period.sec, 3);
  EXPECT_EQ(got.history.depth, 5);
  // Never set above: the default infinite lease must survive the trip through the reader.
  EXPECT_EQ(got.liveliness.lease_duration.sec, 0x7fffffff);
  // Changes one policy in the QoS just read back, so set_qos on the live reader sees the others at
  // their current values.
  got.reader_data_lifecycle.autopurge_disposed_samples_delay.sec = 10;
  EXPECT_EQ(DDS::DataReader::set_qos(r, &got), DDS::RETCODE_OK);
  DDS::DataReaderQos::finalize(&got);
  // The monitor's adjustment of a discovery reader.
  DDS::DataReader* builtin = builtin_reader(p, "dds_BuiltinParticipant");
  // got was finalized above and is filled afresh here, so it needs its own finalize below.
  ASSERT_EQ(DDS::DataReader::get_qos(builtin, &got), DDS::RETCODE_OK);
  got.reader_data_lifecycle.autopurge_disposed_samples_delay.sec = 10;
  DDS::DataReader::set_qos(builtin, &got);
  DDS::DataReaderQos::finalize(&got);
  // A discovery reader has no registered type support to return.
  EXPECT_EQ(DDS::DataReader::get_type_support(builtin), nullptr);
}

}  // namespace
}  // namespace dcps_test
