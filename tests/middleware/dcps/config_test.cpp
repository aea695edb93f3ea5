// The middleware configuration file: what a valid file gives Cyclone, and
// that a malformed one names the file and the key and fails participant
// creation cleanly; unknown reader names.
#include <cstdio>
#include <string>

#include "common/capture.h"
#include "dcps_fixture.h"
#include "middleware/dcps/config.h"

namespace dcps_test {
namespace {

// Checks how the middleware turns its YAML file into settings and into Cyclone's XML, and how
// named entities are looked up afterwards. Malformed files go the whole way, through
// OVRENDDS_CONFIG and create_participant, with the message read from standard error; the other
// configuration tests call parse_middleware_config or fill a MiddlewareConfig by hand and inspect
// the text from cyclone_config_text. The factory is shared by the whole process, so ConfigTest
// shuts it down after each test. The LookupTest cases work on live participants and their built-in
// readers.
struct BadCase {
  const char* what;
  const char* yaml;
  const char* key;  // must appear in the message
};

// Nested keys are expected in the message as section/key, so the misspelt tagg under discovery
// must be reported as discovery/tagg. The first case has no key to name, since the text does not
// parse at all, and expects the general complaint instead.
const BadCase BAD_CASES[] = {
    {"not YAML", "network: [lo\n", "not valid YAML"},
    {"unknown top-level key", "netwrok:\n  peers: [127.0.0.1]\n", "netwrok"},
    {"unknown nested key", "discovery:\n  tagg: x\n", "discovery/tagg"},
    {"multicast not a boolean", "network:\n  allow_multicast: sometimes\n", "network/allow_multicast"},
    {"index out of range", "discovery:\n  max_auto_participant_index: 500\n", "discovery/max_auto_participant_index"},
    {"participant index text", "discovery:\n  participant_index: first\n", "discovery/participant_index"},
    {"lease not a number", "discovery:\n  lease_duration: soon\n", "discovery/lease_duration"},
    {"period zero", "monitoring:\n  period: 0\n", "monitoring/period"},
    {"period not whole", "monitoring:\n  period: 1.5\n", "monitoring/period"},
    {"level unknown", "logging:\n  level: loud\n", "logging/level"},
    {"section not a mapping", "monitoring: yes\n", "monitoring"},
};

class ConfigTest : public ::testing::Test {
 protected:
  // The malformed-file test creates a participant at its end without keeping the pointer, so this
  // shutdown is what cleans it up.
  void TearDown() override { DDS::DomainParticipantFactory::shutdown(); }
  ScratchDir dir_;
};

TEST_F(ConfigTest, MalformedFileNamesFileAndKeyAndFailsCreation) {
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  for (const BadCase& c : BAD_CASES) {
    dir_.write("bad.yaml", c.yaml);
    const std::string path = dir_.file("bad.yaml");
    // The path is the same on each pass and only the contents change, so every creation has to
    // read the file afresh for its own key to appear in the message.
    setenv("OVRENDDS_CONFIG", path.c_str(), 1);
    // The capture covers only the creation and is stopped before the checks; the null result
    // carries no reason, so the message on descriptor 2 is the only place to find it.
    StreamCapture err(2);
    DDS::DomainParticipant* p =
        DDS::DomainParticipantFactory::create_participant(f, zomlet_test::test_domain_id(), nullptr, nullptr, 0);
    const std::string message = err.stop();
    EXPECT_EQ(p, nullptr) << c.what;
    EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.key), std::string::npos) << c.what << ": " << message;
  }
  // Once the file is mended, creation works.
  zomlet_test::use_loopback_config();
  // This uses the same factory that has just refused eleven files, so a failed creation must not
  // leave it unusable.
  EXPECT_NE(DDS::DomainParticipantFactory::create_participant(f, zomlet_test::test_domain_id(), nullptr, nullptr, 0),
            nullptr);
}

TEST_F(ConfigTest, ShippedFilesParseWithLoopbackSettings) {
  const char* src = std::getenv("ZOMLET_SOURCE_DIR");
  // Has to stop the test here, because building a std::string from a null pointer below would be
  // undefined.
  ASSERT_NE(src, nullptr);
  struct Shipped {
    const char* file;
    bool publish;
  };
  // The two files are expected to differ in publish alone among the settings checked here.
  for (const Shipped& s : {Shipped{"config/zomlet_ovrendds.yaml", false}, Shipped{"config/zomlet_ovrendds.demo.yaml", true}}) {
    DDS::dcps::MiddlewareConfig c;
    std::string error;
    ASSERT_TRUE(DDS::dcps::parse_middleware_config(std::string(src) + "/" + s.file, &c, &error)) << error;
    EXPECT_EQ(c.monitoring.publish, s.publish) << s.file;
    EXPECT_TRUE(c.monitoring.subscribe) << s.file;
    EXPECT_EQ(c.monitoring.period, 1u);
    EXPECT_EQ(c.monitoring.description_period, 5u);
    EXPECT_TRUE(c.monitoring.describe_others);
    EXPECT_TRUE(c.tag.empty()) << "the shipped files see every loopback peer";
    const std::string xml = DDS::dcps::cyclone_config_text(c);
    // These are plain substring searches, so spacing, quoting and attribute form in the generated
    // XML are part of what is checked.
    EXPECT_NE(xml.find("<NetworkInterface name=\"lo\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<AllowMulticast>false</AllowMulticast>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Peer address=\"127.0.0.1\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<ParticipantIndex>auto</ParticipantIndex>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<MaxAutoParticipantIndex>20</MaxAutoParticipantIndex>"), std::string::npos) << xml;
  }
}

// An interface is named by its name or by its address, which Cyclone
// matches under different attributes.
TEST_F(ConfigTest, InterfacesByNameOrAddress) {
  DDS::dcps::MiddlewareConfig c;
  // The last two entries are the hard ones: 127.0.0 has only three parts and lo.100 contains a
  // dot, yet both must count as names. A lenient parser such as inet_aton would take 127.0.0 for
  // an address, and looking for dots alone would misjudge both.
  c.interfaces = {"lo", "127.0.0.1", "::1", "127.0.0", "lo.100"};
  const std::string xml = DDS::dcps::cyclone_config_text(c);
  // One string holds all five elements, so the order of the configured interfaces must be kept
  // too.
  EXPECT_NE(xml.find("<Interfaces><NetworkInterface name=\"lo\"/><NetworkInterface address=\"127.0.0.1\"/>"
                     "<NetworkInterface address=\"::1\"/><NetworkInterface name=\"127.0.0\"/>"
                     "<NetworkInterface name=\"lo.100\"/></Interfaces>"),
            std::string::npos)
      << xml;
}

// Cyclone's parameter-list trace, which names the endpoints whose discovery
// data Cyclone rejects, is on only for a monitor whose file configures the
// domain and sets no Tracing of its own (its own would lose its trace file
// to the middleware's sink).
TEST_F(ConfigTest, DiscoveryParameterTraceOnlyForAMonitorWithoutTracingOfItsOwn) {
  struct Case {
    const char* why;
    bool subscribe;
    const char* peer;
    const char* cyclone_xml;
    bool traced;
  };
  // The first row is traced; each of the last three breaks one condition: not subscribing,
  // configuring nothing for Cyclone, or bringing a Tracing element. The second row shows that
  // cyclone_xml alone is enough to count as configuring the domain.
  const Case cases[] = {
      {"a monitor with network keys", true, "127.0.0.1", "", true},
      {"a monitor with cyclone_xml alone", true, "", "<General/>", true},
      {"not a monitor (the demo)", false, "127.0.0.1", "", false},
      {"a monitor whose file sets nothing for Cyclone (CYCLONEDDS_URI applies)", true, "", "", false},
      {"a monitor tracing on its own", true, "127.0.0.1", "<Tracing><Category>discovery</Category></Tracing>", false},
  };
  for (const Case& c : cases) {
    DDS::dcps::MiddlewareConfig config;
    config.monitoring.subscribe = c.subscribe;
    // A case without a peer leaves the list untouched, as a list holding one blank entry would not
    // be the same as no peers at all.
    if (*c.peer != '\0') config.peers = {c.peer};
    config.cyclone_xml = c.cyclone_xml;
    EXPECT_EQ(DDS::dcps::traces_discovery_parameters(config), c.traced) << c.why;
    const std::string xml = DDS::dcps::cyclone_config_text(config);
    // The predicate and the generated text must agree, so a change to the rule has to reach both.
    EXPECT_EQ(xml.find(DDS::dcps::DISCOVERY_PARAMETER_TRACING) != std::string::npos, c.traced) << c.why << ": " << xml;
  }
}

TEST_F(ConfigTest, AbsentFileKeepsDefaults) {
  DDS::dcps::MiddlewareConfig c;
  std::string error;
  // A missing file is a failure that names the file, whereas an existing file with no content,
  // parsed next into the same object, is valid and leaves the defaults in place.
  EXPECT_FALSE(DDS::dcps::parse_middleware_config(dir_.file("missing.yaml"), &c, &error));
  EXPECT_NE(error.find("missing.yaml"), std::string::npos);
  dir_.write("empty.yaml", "");
  ASSERT_TRUE(DDS::dcps::parse_middleware_config(dir_.file("empty.yaml"), &c, &error)) << error;
  EXPECT_EQ(DDS::dcps::cyclone_config_text(c), "");
  EXPECT_FALSE(c.monitoring.publish);
  EXPECT_TRUE(c.monitoring.describe_others);
  EXPECT_EQ(c.monitoring.description_period, 5u);
}

class LookupTest : public DcpsTest {};

TEST_F(LookupTest, BuiltinReadersByNameAndUnknownNamesGiveNull) {
  DDS::DomainParticipant* p = make_participant();
  ASSERT_NE(p, nullptr);
  DDS::Subscriber* builtin = DDS::DomainParticipant::get_builtin_subscriber(p);
  ASSERT_NE(builtin, nullptr);
  for (const char* name : {"dds_BuiltinParticipant", "dds_BuiltinPublications", "dds_BuiltinSubscriptions"}) {
    DDS::DataReader* r = DDS::Subscriber::lookup_datareader_by_name(builtin, name);
    ASSERT_NE(r, nullptr) << name;
    char buf[256];
    ASSERT_EQ(DDS::DataReader::get_name(r, buf, sizeof buf), DDS::RETCODE_OK);
    EXPECT_STREQ(buf, name);
    // Room for four characters and the terminator. A name that does not fit is shortened and still
    // ends in a terminator, and the call reports success, so callers cannot detect the cut from
    // the return code.
    char small[5];
    ASSERT_EQ(DDS::DataReader::get_name(r, small, sizeof small), DDS::RETCODE_OK);
    EXPECT_STREQ(small, "dds_") << "cut to the buffer";
  }
  EXPECT_EQ(DDS::Subscriber::lookup_datareader_by_name(builtin, "dds_BuiltinTopics"), nullptr);
  EXPECT_EQ(DDS::Subscriber::lookup_datareader_by_name(builtin, ""), nullptr);
  EXPECT_EQ(DDS::Subscriber::lookup_datareader_by_name(builtin, nullptr), nullptr);
  // The name is set after creation, so the lookup has to see the current name.
  DDS::DomainParticipant::set_name(p, "zomlet");
  EXPECT_EQ(DDS::DomainParticipantFactory::lookup_participant_by_name(DDS::DomainParticipantFactory::get_instance(),
                                                                      "zomlet"),
            p);
  EXPECT_EQ(DDS::DomainParticipantFactory::lookup_participant_by_name(DDS::DomainParticipantFactory::get_instance(),
                                                                      "other"),
            nullptr);
}

TEST_F(LookupTest, ShutdownTwiceAndThenCreateAgain) {
  ASSERT_NE(make_participant(), nullptr);
  // The participant is still alive here, so shutdown has to cope with that; the second call finds
  // nothing left to do and must succeed as well.
  EXPECT_EQ(DDS::DomainParticipantFactory::shutdown(), DDS::RETCODE_OK);
  EXPECT_EQ(DDS::DomainParticipantFactory::shutdown(), DDS::RETCODE_OK);
  DDS::DomainParticipant* p = make_participant();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(builtin_reader(p, "dds_BuiltinParticipant"), nullptr);
}

TEST_F(LookupTest, RepeatedTopicCreationGivesTheExistingTopic) {
  DDS::DomainParticipant* p = make_participant();
  DDS::Topic* a = test_topic(p, "same", true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(test_topic(p, "same", true), a);
  EXPECT_STREQ(DDS::Topic::get_name(a), "same");
  EXPECT_STREQ(DDS::Topic::get_type_name(a), KEYED_TYPE);
  // The name alone is not enough to get the existing topic back: an unregistered type gives null
  // even though "same" already exists.
  EXPECT_EQ(DDS::DomainParticipant::create_topic(p, "same", "Unregistered::Type", nullptr, nullptr, 0), nullptr);
}

TEST_F(LookupTest, ContextSlots) {
  DDS::DomainParticipant* p = make_participant();
  DDS::DataReader* r = builtin_reader(p, "dds_BuiltinPublications");
  int a = 0, b = 0;
  EXPECT_TRUE(DDS::Entity::set_context(r, 0, &a));
  EXPECT_TRUE(DDS::Entity::set_context(r, 3, &b));
  // Valid slots run from 0 to 3. The refused indexes 4 and -1 must leave the stored pointers
  // alone, and a slot that was never set reads as null.
  EXPECT_FALSE(DDS::Entity::set_context(r, 4, &b));
  EXPECT_FALSE(DDS::Entity::set_context(r, -1, &b));
  EXPECT_EQ(DDS::Entity::get_context(r, 0), &a);
  EXPECT_EQ(DDS::Entity::get_context(r, 3), &b);
  EXPECT_EQ(DDS::Entity::get_context(r, 1), nullptr);
}

}  // namespace
}  // namespace dcps_test
