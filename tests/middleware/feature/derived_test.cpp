// Descriptions derived from discovery for a plain idlc-generated Cyclone
// application in another process (tools/zomlet-demo's plain application):
// names, QoS, type hashes and metastring, what a dynamic reader does with
// that metastring, and the order against the discovery samples.
#include <csignal>
#include <cstring>
#include <map>
#include <string>

#include "feature_fixture.h"
#include "middleware/dcps/entities.h"
#include "middleware/monitoring/type_hash.h"
#include "monitor/dynamic_support.h"

namespace feature_test {
namespace {

using Arrival = Tap::Arrival;
using WriterDescription = DDSMonitoring::DataWriterDescription;
using ReaderDescription = DDSMonitoring::DataReaderDescription;

// PlainApp::Temperature of plain_app.idl, as our metadata.
constexpr const char* TEMPERATURE_METASTRING =
    "!a{(type=PlainApp::Temperature,member=3)\ni(key,name=sensor_id)\nd(name=celsius)\n'(name=location)";

// The observer in these tests only subscribes; with publish off, this process sends no monitoring
// data of its own. The description period of 1 is what lets a second delivery arrive within the
// five seconds one test waits for it.
class DerivedTest : public FeatureTest {
 protected:
  std::string monitoring_yaml() const override {
    return "monitoring:\n  publish: false\n  subscribe: true\n  period: 1\n  description_period: 1\n";
  }
  // Passes the test's own domain to the child, so both meet there, and returns once the child has
  // printed its ready line. The tests create their taps first, so that nothing the application
  // causes is missed.
  void start_plain_app() {
    ASSERT_TRUE(plain_.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo-plain"),
                             {std::to_string(domain_)}));
    ASSERT_TRUE(plain_.wait_for_line("ready"));
  }
  zomlet_test::ChildProcess plain_;
};

// The cast is unchecked: Description must be the type of the topic the tap listens to. An arrival
// without a sample never matches. The topic pointer is kept, not its text, so it must outlive the
// predicate; the callers pass literals.
template <typename Description>
std::function<bool(const Arrival&)> on_topic(const char* topic) {
  return [topic](const Arrival& a) {
    const auto* d = static_cast<const Description*>(a.sample);
    return d != nullptr && d->topic_name != nullptr && std::strcmp(d->topic_name, topic) == 0;
  };
}

// A description on topic that arrived after `after`, of an entity of
// another participant than that of key.
template <typename Description>
std::function<bool(const Arrival&)> of_another(const char* topic, const DDS::EntityKey_t& key, Clock::time_point after) {
  // The key and the time are captured by value, so the predicate does not depend on the caller's
  // variables.
  return [topic, key, after](const Arrival& a) {
    const auto* d = static_cast<const Description*>(a.sample);
    // on_topic comes before the key is read because it also rules out a null sample. The first 12
    // bytes of a key are the participant's prefix, shared by all its entities, so a difference
    // there means another participant and not just another writer.
    return a.at > after && on_topic<Description>(topic)(a) && std::memcmp(d->entity_key.value, key.value, 12) != 0;
  };
}

// The Cyclone readers of Cyclone's DCPSPublication topic that participant
// holds (its built-in subscriber's, and any of the monitoring feature's).
int publication_readers(DDS::DomainParticipant* participant) {
  // Walks two levels down, from the participant to its children and from those to theirs, and
  // compares topic names. The first array receives the participant's children of whatever kind,
  // not subscribers alone.
  dds_entity_t subscribers[16];
  const dds_return_t n = dds_get_children(DDS::dcps::impl(participant)->participant, subscribers, 16);
  int count = 0;
  // dds_get_children reports how many children there are, which can be more than the array holds,
  // hence the second bound. An error is negative, and the loop then does not run.
  for (dds_return_t i = 0; i < n && i < 16; ++i) {
    dds_entity_t readers[64];
    const dds_return_t m = dds_get_children(subscribers[i], readers, 64);
    for (dds_return_t j = 0; j < m && j < 64; ++j) {
      char name[64] = {};
      // A negative result is an error code and not an entity, so it is sorted out before the name
      // is asked for.
      const dds_entity_t topic = dds_get_topic(readers[j]);
      if (topic > 0 && dds_get_name(topic, name, sizeof name) >= 0 && std::strcmp(name, "DCPSPublication") == 0)
        ++count;
    }
  }
  return count;
}

// The length is given explicitly because a hash may contain zero bytes, at which a C string would
// end.
std::string hash_of(const uint8_t h[16]) { return std::string(reinterpret_cast<const char*>(h), 16); }

// Follows one application from its descriptions to its data: names and QoS, then type hashes and
// metastring, then the participant, and last a reader built from nothing but the received
// metastring.
TEST_F(DerivedTest, PlainCycloneApplicationIsDescribedWithNamesQosHashesAndMetastring) {
  DDS::DomainParticipant* observer = participant("observer");
  ASSERT_NE(observer, nullptr);
  Tap writers(observer, "dds_DataWriterDescription");
  Tap readers(observer, "dds_DataReaderDescription");
  Tap participants(observer, "dds_DomainParticipantDescription");
  start_plain_app();

  const Arrival tw = writers.wait_for(on_topic<WriterDescription>("plain/temperature"));
  const Arrival hw = writers.wait_for(on_topic<WriterDescription>("plain/humidity"));
  const Arrival tr = readers.wait_for(on_topic<ReaderDescription>("plain/temperature"));
  ASSERT_NE(tw.sample, nullptr);
  ASSERT_NE(hw.sample, nullptr);
  ASSERT_NE(tr.sample, nullptr);
  const auto* temperature = static_cast<const WriterDescription*>(tw.sample);
  const auto* humidity = static_cast<const WriterDescription*>(hw.sample);
  const auto* temperature_reader = static_cast<const ReaderDescription*>(tr.sample);

  EXPECT_STREQ(temperature->type_name, "PlainApp::Temperature");
  EXPECT_STREQ(humidity->type_name, "PlainApp::Humidity");
  EXPECT_EQ(temperature->domain_id, domain_);
  EXPECT_EQ(temperature->process_id, static_cast<uint32_t>(plain_.pid()));
  // The middleware's keys hold the entity id with its kind first, so the kind is byte 12 here and
  // not the last byte as on the wire.
  EXPECT_EQ(temperature->entity_key.value[12], 0x02) << "a keyed user writer";
  EXPECT_EQ(temperature->qos.reliability.kind, DDS::RELIABLE_RELIABILITY_QOS);
  EXPECT_EQ(temperature->qos.deadline.period.sec, 2);
  EXPECT_EQ(humidity->qos.reliability.kind, DDS::BEST_EFFORT_RELIABILITY_QOS);
  EXPECT_EQ(humidity->qos.deadline.period.sec, DDS::DURATION_INFINITE.sec);
  EXPECT_EQ(humidity->qos.deadline.period.nanosec, DDS::DURATION_INFINITE.nanosec) << "infinity in one spelling";
  EXPECT_EQ(temperature_reader->qos.reliability.kind, DDS::RELIABLE_RELIABILITY_QOS);

  // One type, one hash; another type, another; ours from metadata equals idlc's.
  const std::string zeros(16, '\0');
  // Checked first, because two hashes left at zero would pass the equality below.
  EXPECT_NE(hash_of(temperature->typehash), zeros);
  EXPECT_EQ(hash_of(temperature->typehash), hash_of(temperature_reader->typehash));
  EXPECT_NE(hash_of(temperature->typehash), hash_of(humidity->typehash));
  DDS::monitoring::TypeHash ours{};
  std::string error;
  // Hashes the metadata text with the middleware's own code. The plain application's hash comes
  // from what idlc generated, so equality shows that both ways lead to the same type.
  ASSERT_TRUE(DDS::monitoring::type_hash_of_metastring(TEMPERATURE_METASTRING, &ours, &error)) << error;
  EXPECT_EQ(hash_of(temperature->typehash), std::string(reinterpret_cast<const char*>(ours.data()), 16));

  ASSERT_NE(temperature->metastring, nullptr);
  EXPECT_STREQ(temperature->metastring, TEMPERATURE_METASTRING);
  EXPECT_GT(temperature->serialized_sample_min_size, 0);
  EXPECT_EQ(temperature->serialized_sample_max_size, -1) << "an unbounded string";
  // The key is sensor_id alone, a 32-bit integer, so four bytes; the unbounded location string is
  // no part of it.
  EXPECT_EQ(temperature->serialized_key_max_size, 4);

  // The participant is described too, with the process id of its properties.
  const Arrival pd = participants.wait_for([&](const Arrival& a) {
    // A participant's key and its writer's key differ in the entity id, so only the prefix can tie
    // them together.
    return a.sample != nullptr && same_prefix(key_in(a.sample), temperature->entity_key);
  });
  ASSERT_NE(pd.sample, nullptr);
  EXPECT_EQ(static_cast<const DDSMonitoring::DomainParticipantDescription*>(pd.sample)->process_id,
            static_cast<uint32_t>(plain_.pid()));

  // A dynamic reader made from that metastring receives the application's samples.
  std::string parse_error;
  DDS::TypeSupport* ts = dynamic_type_support(temperature->metastring, nullptr, &parse_error);
  ASSERT_NE(ts, nullptr) << parse_error;
  // Belongs to the type support, so it is used only until ts is deleted at the end.
  const DDS::TypeMeta* meta = DDS::TypeSupport::get_type_meta(ts);
  ASSERT_EQ(DDS::DynamicTypeSupport::register_type(ts, observer, "PlainApp::Temperature"), DDS::RETCODE_OK);
  DDS::Topic* topic =
      DDS::DomainParticipant::create_topic(observer, "plain/temperature", "PlainApp::Temperature", nullptr, nullptr, 0);
  DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(observer, nullptr, nullptr, 0);
  DDS::DataReaderQos qos;
  DDS::Subscriber::get_default_datareader_qos(sub, &qos);
  // The application's writer was seen above to offer reliable, so this request can be met; against
  // a best-effort writer the reader would not match.
  qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  DDS::DataReader* capture = DDS::Subscriber::create_datareader(sub, topic, &qos, nullptr, 0);
  DDS::DataReaderQos::finalize(&qos);
  ASSERT_NE(capture, nullptr);
  std::string dumped;
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    // Each attempt has its own sequences. The loan is returned before they are destroyed, and an
    // attempt that took nothing simply leaves dumped empty for the next one.
    DDS::DynamicDataSeq* data = DDS::DynamicDataSeq::create(0);
    DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
    if (DDS::DynamicDataReader::take(capture, data, infos, 1, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                     DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
      if (DDS::DynamicDataSeq::length(data) > 0 && DDS::DynamicDataSeq::get(data, 0) != nullptr) {
        char text[512];
        // The text is made while the loan is held, as the sample goes back right after. Only a
        // positive result counts as a dump.
        if (DDS::TypeMeta::dump_sample(meta, DDS::DynamicDataSeq::get(data, 0), text, sizeof text, 2) > 0) dumped = text;
      }
      DDS::DynamicDataReader::return_loan(capture, data, infos);
    }
    DDS::DynamicDataSeq::destroy(data);
    DDS::SampleInfoSeq::destroy(infos);
    return !dumped.empty();
  }));
  // location is the last member, after an integer and a double, so finding its text shows that the
  // members before it were laid out correctly too. The quotes make sure that it was printed as a
  // string.
  EXPECT_NE(dumped.find("\"greenhouse\""), std::string::npos) << dumped;
  // The dynamic type is in use until its reader and topic are gone.
  EXPECT_EQ(DDS::Subscriber::delete_datareader(sub, capture), DDS::RETCODE_OK);
  EXPECT_EQ(DDS::DomainParticipant::delete_topic(observer, topic), DDS::RETCODE_OK);
  DDS::DynamicTypeSupport::delete_type_support(ts);
}

TEST_F(DerivedTest, DerivedDescriptionsFollowTheDiscoverySamplesAndComeAgain) {
  DDS::DomainParticipant* observer = participant("observer");
  ASSERT_NE(observer, nullptr);
  Tap discovery(observer, "dds_BuiltinPublications");
  Tap descriptions(observer, "dds_DataWriterDescription");
  start_plain_app();
  // Two deliveries of each of the plain application's writers.
  auto count_of = [&](const DDS::EntityKey_t& key) {
    // An arrival without a sample has no key to read, so the null test must stay in front. Each
    // match adds one.
    int n = 0;
    for (const Arrival& a : descriptions.arrivals()) n += a.sample != nullptr && same_key(key_in(a.sample), key);
    return n;
  };
  const Arrival first = descriptions.wait_for(on_topic<WriterDescription>("plain/humidity"));
  ASSERT_NE(first.sample, nullptr);
  const DDS::EntityKey_t humidity = key_in(first.sample);
  // One description could come from discovery alone; a second for the same key shows the periodic
  // repeat.
  EXPECT_TRUE(zomlet_test::wait_until([&] { return count_of(humidity) >= 2; }, std::chrono::milliseconds(5000)))
      << "delivered again every description period";

  std::map<std::string, Clock::time_point> discovered;
  for (const Arrival& a : discovery.arrivals()) {
    // emplace keeps the first time for a key. Assigning instead would let a later arrival for the
    // same writer move the time forward, past descriptions that rightly followed the first one.
    discovered.emplace(std::string(reinterpret_cast<const char*>(a.handle.value), 16), a.at);
  }
  for (const Arrival& a : descriptions.arrivals()) {
    if (a.sample == nullptr) continue;
    // Descriptions carry the key in the sample while the discovery tap gives it as the instance
    // handle; both are the same 16 bytes, so they can be looked up in one map.
    const std::string key(reinterpret_cast<const char*>(key_in(a.sample).value), 16);
    auto it = discovered.find(key);
    ASSERT_NE(it, discovered.end()) << "a description of an entity not discovered";
    EXPECT_LT(it->second, a.at) << "a description before its discovery sample";
  }
}

TEST_F(DerivedTest, AnApplicationComingAfterTheLastOneLeftIsDescribedToo) {
  // Nothing is held of the endpoints while no participant waits for
  // derived descriptions; the next plain application is described all the
  // same, writers and readers.
  DDS::DomainParticipant* observer = participant("observer");
  ASSERT_NE(observer, nullptr);
  Tap writers(observer, "dds_DataWriterDescription");
  Tap readers(observer, "dds_DataReaderDescription");
  // Watched for the departure of the first application, which is the point the rest of the test is
  // measured from.
  Tap participants(observer, "dds_BuiltinParticipant");
  start_plain_app();
  const Arrival first = writers.wait_for(on_topic<WriterDescription>("plain/humidity"));
  ASSERT_NE(first.sample, nullptr);
  const DDS::EntityKey_t first_key = key_in(first.sample);
  // Counted while the application is described: the readers may go
  // before the observer hears that its participant left.
  const int while_described = publication_readers(observer);
  plain_.kill_now(SIGTERM);
  int status = -1;
  ASSERT_TRUE(plain_.wait_exit(&status));
  const Arrival left = participants.wait_for([&](const Arrival& a) {
    // A departure comes without a sample, so the participant is recognized by the handle, whose
    // first 12 bytes it shares with the writer described before.
    return a.sample == nullptr && std::memcmp(a.handle.value, first_key.value, 12) == 0;
  });
  // The awaited arrival has a null sample itself, so a wait that ran out can be told only by the
  // time still at its default.
  ASSERT_NE(left.at, Clock::time_point{}) << "the first application's participant never left";
  // Asks for fewer readers, not for none, because the count includes the built-in subscriber's,
  // which may well stay.
  EXPECT_TRUE(zomlet_test::wait_until([&] { return publication_readers(observer) < while_described; },
                                      std::chrono::milliseconds(5000)))
      << "the endpoint discovery readers outlived the last participant to describe";

  zomlet_test::ChildProcess second;
  ASSERT_TRUE(second.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo-plain"), {std::to_string(domain_)}));
  ASSERT_TRUE(second.wait_for_line("ready"));
  // The first application's descriptions were delivered repeatedly and may still be among the
  // arrivals. Requiring both a time after its departure and another participant prefix leaves only
  // those of the second one.
  EXPECT_NE(writers.wait_for(of_another<WriterDescription>("plain/humidity", first_key, left.at)).sample, nullptr);
  EXPECT_NE(readers.wait_for(of_another<ReaderDescription>("plain/temperature", first_key, left.at)).sample, nullptr);
}

}  // namespace
}  // namespace feature_test
