// zomlet-ls without the network: what it lists and compares from a
// registry, its texts, and its command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <yaml-cpp/yaml.h>

#include "monitor/intake.h"
#include "monitor/shown_text.h"
#include "options.h"
#include "qos_text.h"
#include "report.h"
#include "snapshot.h"
#include "support.h"

namespace {

// What a printer writes, as one string.
template <typename Print>
std::string printed(Print print) {
  // open_memstream allocates the buffer and keeps buffer and size current only at a flush or
  // close, so fclose must come before the string is built, and the caller must free the buffer.
  // Building the string from size, not from a terminator, keeps a NUL the printer may have
  // written.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print(out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// Each entity is built in two steps that tests can also take apart: discovery_apply makes the key
// known as alive or gone, and description_store attaches what describes it. Doing only one of
// them, or changing the description afterwards, gives the half-known entities that a listing has
// to deal with. snapshot() then reads whatever state the helpers left in the one registry of this
// test.
class LsSnapshotTest : public ::testing::Test {
 protected:
  Monitor* m() { return monitor_.get(); }
  // The prefix is what ties endpoints to their participant: test_key(0x01, 0x00) prints as
  // "01010101 01010101 01010101 00000000", and writer() and reader() called with prefix 0x01
  // belong to it. A test that wants such endpoints listed must therefore call participant() with
  // the same prefix.
  void participant(uint8_t prefix, const char* user_data = "", bool alive = true) {
    const DDS::EntityKey_t key = test_key(prefix, 0x00);
    discovery_apply(m(), &key, alive);
    description_store(m(), MonitorTopic::participant, participant_description(m(), key, user_data), nullptr, "");
  }
  // The returned pointer is the stored description itself, so a test can change its QoS or type
  // hash after the store and the next snapshot sees the change. Such changes must come before
  // snapshot().
  DDSMonitoring::DataWriterDescription* writer(uint8_t prefix, uint32_t id, const char* topic = "Square",
                                               bool alive = true) {
    // The second argument tells the kinds of entity apart: 0x00 for a participant, 0x02 for a
    // writer, 0x04 for a reader. With id 1 the last word of a writer's printed id is 02000001, so
    // a writer and a reader of one participant may share an id number.
    const DDS::EntityKey_t key = test_key(prefix, 0x02, id);
    discovery_apply(m(), &key, alive);
    auto* d = writer_description(m(), key, topic);
    // Writers and readers start with the same hash and the same best-effort reliability, so a pair
    // made by the helpers has no conflict from these two. A test then brings in just the
    // difference it wants to see reported.
    memset(d->typehash, 0x11, 16);
    d->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    description_store(m(), MonitorTopic::writer, d, nullptr, "");
    return d;
  }
  DDSMonitoring::DataReaderDescription* reader(uint8_t prefix, uint32_t id, const char* topic = "Square",
                                               bool alive = true) {
    const DDS::EntityKey_t key = test_key(prefix, 0x04, id);
    discovery_apply(m(), &key, alive);
    auto* d = reader_description(m(), key, topic);
    memset(d->typehash, 0x11, 16);
    d->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
    description_store(m(), MonitorTopic::reader, d, nullptr, "");
    return d;
  }
  // The expectation is non-fatal because a function that returns a value cannot use ASSERT. A
  // failed snapshot is thus recorded, and the test goes on with whatever s holds.
  LsSnapshot snapshot(const std::string& topic_pattern = "") {
    LsSnapshot s;
    EXPECT_TRUE(ls_take_snapshot(m(), topic_pattern, &s));
    return s;
  }

  RegistryMonitor monitor_;
};

TEST_F(LsSnapshotTest, ListsWhatTheEntityTreeShows) {
  participant(0x01, "name=talker;namespace=/;");
  writer(0x01, 1);
  reader(0x01, 2);
  participant(0x02, "", false);  // no user data: the plain label; not alive
  // Left out: a writer whose participant has no description, and an
  // undescribed writer of a described participant.
  const DDS::EntityKey_t orphan_participant = test_key(0x03, 0x00);
  // Participant 0x03 is discovered but never described, so its writer is left out although that
  // writer has a full description. The next key is the reverse: a described participant whose
  // writer 9 has no description.
  discovery_apply(m(), &orphan_participant, true);
  writer(0x03, 1);
  const DDS::EntityKey_t undescribed = test_key(0x01, 0x02, 9);
  discovery_apply(m(), &undescribed, true);
  // A description without a type name is left out too.
  DDSMonitoring::DataWriterDescription* untyped = writer(0x01, 7);
  {
    // The type name is cleared under description_lock, and the inner braces release the lock
    // before snapshot() is called.
    MonitorLockGuard guard(&m()->description_lock);
    registry_clear_text(m(), &untyped->type_name);
  }

  const LsSnapshot s = snapshot();
  // The size is asserted, not just expected, because the lines below index into the vectors. A
  // count of 2 also shows that participant 0x03 was left out, while the departed 0x02 stays listed
  // with alive false.
  ASSERT_EQ(s.participants.size(), 2u);
  EXPECT_EQ(s.participants[0].label, "Participant (/talker)");
  EXPECT_EQ(s.participants[0].entity_id, "01010101 01010101 01010101 00000000");
  ASSERT_EQ(s.participants[0].writers.size(), 1u);
  ASSERT_EQ(s.participants[0].readers.size(), 1u);
  EXPECT_EQ(s.participants[0].writers[0].topic, "Square");
  EXPECT_EQ(s.participants[0].writers[0].rate_status, RateStatus::none);
  EXPECT_EQ(s.participants[1].label, "Participant");
  EXPECT_FALSE(s.participants[1].alive);
  EXPECT_TRUE(s.problems.empty()) << "one participant's own writer and reader are never compared";
}

// What a participant's discovery announced, as the peer put it: the texts
// escaped in both forms, what did not come "not announced" (null in JSON),
// and a later notice of its departure leaves what it had announced.
TEST_F(LsSnapshotTest, ListsWhereEachParticipantRunsWithHostileTextsEscaped) {
  // Zero-initialising leaves the fields not set below empty. That is how process_name comes to be
  // printed as "not announced" and as null in JSON.
  DDS::ParticipantIdentity announced{};
  strcpy(announced.entity_name, "n\xff\x1b[2J");
  strcpy(announced.host_name, "h\xc3\xa9\n\"x\\");
  announced.process_id = 4242;
  announced.vendor_id[0] = 0x01;
  announced.vendor_id[1] = 0x0f;
  // Without a terminator, the array's size is the only bound on the text. The expected line holds
  // exactly sizeof network_addresses letters, so reading past the field or cutting off its last
  // octet would show.
  memset(announced.network_addresses, 'a', sizeof announced.network_addresses);  // unterminated
  const DDS::EntityKey_t key = test_key(0x01, 0x00);
  discovery_apply(m(), &key, true, nullptr, nullptr, &announced);
  description_store(m(), MonitorTopic::participant, participant_description(m(), key, ""), nullptr, "");
  DDS::ParticipantIdentity unnamed{};
  unnamed.vendor_id[0] = 0x01;
  unnamed.vendor_id[1] = 0x03;
  // Here the identity arrives after the description, in a second discovery_apply for the same key.
  // The third call reports the departure and passes no identity, and the vendor 01.03 must still
  // be listed afterwards.
  participant(0x02);
  const DDS::EntityKey_t second = test_key(0x02, 0x00);
  discovery_apply(m(), &second, true, nullptr, nullptr, &unnamed);
  discovery_apply(m(), &second, false);

  const LsSnapshot s = snapshot();
  const std::string text = printed([&](FILE* out) { ls_print_text(s, out); });
  const std::string addresses(sizeof announced.network_addresses, 'a');
  // The terminal form escapes whatever could disturb a line: the octet 0xff, ESC, the line break
  // and the backslash become \xff, \x1b, \x0a and \x5c. The two octets of the accented letter are
  // valid UTF-8 and stay, and so does the quote, as this field is printed without quotes around
  // it.
  for (const std::string& line : {std::string("  entity name: n\\xff\\x1b[2J\n"), std::string("  host: h\xc3\xa9\\x0a\"x\\x5c\n"),
                                  std::string("  process id: 4242\n"), std::string("  process name: not announced\n"),
                                  "  addresses: " + addresses + "\n", std::string("  vendor: 01.0f eProsima Fast DDS\n"),
                                  std::string("  entity name: not announced\n"), std::string("  vendor: 01.03\n")})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;

  const std::string json_text = printed([&](FILE* out) { ls_print_json(s, out); });
  YAML::Node json;
  ASSERT_NO_THROW(json = YAML::Load(json_text)) << json_text;
  const YAML::Node first = json["participants"][0]["identity"];
  // Two layers of escapes are told apart here. The octet 0xff is not UTF-8 and stays visible as
  // the four characters \xff after parsing, while ESC is a valid character that JSON's own escape
  // carries, so the parser gives back the real control character.
  EXPECT_EQ(first["entity_name"].as<std::string>(), "n\\xff\x1b[2J") << "JSON's own escapes read back";
  EXPECT_EQ(first["host"].as<std::string>(), "h\xc3\xa9\n\"x\\x5c") << "the window's text";
  EXPECT_EQ(first["process_id"].as<uint32_t>(), 4242u);
  EXPECT_TRUE(first["process_name"].IsNull());
  EXPECT_EQ(first["addresses"].as<std::string>(), addresses);
  EXPECT_EQ(first["vendor"].as<std::string>(), "01.0f eProsima Fast DDS");
  const YAML::Node departed = json["participants"][1];
  EXPECT_FALSE(departed["alive"].as<bool>());
  EXPECT_TRUE(departed["identity"]["host"].IsNull());
  EXPECT_TRUE(departed["identity"]["process_id"].IsNull());
  EXPECT_EQ(departed["identity"]["vendor"].as<std::string>(), "01.03");
}

TEST_F(LsSnapshotTest, ComparesAliveEntitiesOfOtherParticipantsOnTheSameTopicAndType) {
  participant(0x01);
  participant(0x02);
  participant(0x04);
  writer(0x01, 1);  // best effort
  reader(0x02, 1)->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;  // conflicts with the writer
  reader(0x02, 2, "Circle")->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;  // other topic
  reader(0x04, 1, "Square", false)->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;  // not alive
  memset(writer(0x04, 2)->typehash, 0x22, 16);  // another type with the same names

  const LsSnapshot s = snapshot();
  // Problems are counted by pair, not by failed rule. The alive endpoints on Square are writer 1
  // of 0x01, reader 1 of 0x02 and writer 2 of 0x04, which make three pairs of different
  // participants, and each pair conflicts. Two writers are compared as well, since a differing
  // type hash matters between them too.
  EXPECT_EQ(s.problems.size(), 3u) << "reliability; type hash against the writer and the reader";
  const LsEndpoint& reliable = s.participants[1].readers[0];
  // This reader takes part in two of the three problems, so its status and diagnostics must gather
  // the results of both: reliability against writer 0x01 and the type check against writer 0x04.
  EXPECT_EQ(reliable.status, "Topic type mismatched!\nInconsistent topic!");
  EXPECT_NE(reliable.diagnostics.find("Cannot pass RxO test on Reliability QoS"), std::string::npos);
  EXPECT_NE(reliable.diagnostics.find("Cannot pass type check"), std::string::npos);
  EXPECT_EQ(s.participants[1].readers[1].status, "") << "other topic";
  EXPECT_EQ(s.participants[2].readers[0].status, "") << "not alive";

  // The JSON form says the same (JSON is read here as the YAML it also is).
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ls_print_json(s, out);
  fclose(out);
  const YAML::Node json = YAML::Load(std::string(text, size));
  free(text);
  ASSERT_EQ(json["conflicts"].size(), 3u);
  // The checks rely on the order of conflicts: the pair of writer 0x01 and reader 0x02 comes
  // first. The entity ids checked below tie first and second to the same endpoints that the
  // snapshot lists.
  const YAML::Node reliability = json["conflicts"][0];
  EXPECT_EQ(reliability["rules"][0]["rule"].as<std::string>(), "Reliability");
  EXPECT_EQ(reliability["rules"][0]["offered"].as<std::string>(), "BEST_EFFORT");
  EXPECT_EQ(reliability["rules"][0]["requested"].as<std::string>(), "RELIABLE");
  EXPECT_EQ(reliability["first"]["entity_id"].as<std::string>(), s.participants[0].writers[0].entity_id);
  EXPECT_EQ(reliability["first"]["kind"].as<std::string>(), "DataWriter");
  EXPECT_EQ(reliability["second"]["entity_id"].as<std::string>(), s.participants[1].readers[0].entity_id);
  EXPECT_EQ(reliability["second"]["topic"].as<std::string>(), "Square");
  const YAML::Node reader = json["participants"][1]["readers"][0];
  EXPECT_EQ(reader["status"].as<std::string>(), "Topic type mismatched!\nInconsistent topic!");
  EXPECT_EQ(reader["alive"].as<bool>(), true);
  EXPECT_EQ(reader["qos"]["reliability"].as<std::string>(), "RELIABLE");
  EXPECT_TRUE(json["participants"][0]["writers"][0]["rates"].IsNull());
}


// Valid UTF-8 with no control character but line breaks: escape_text
// leaves such a text alone once its backslashes and breaks are taken out.
bool valid_utf8_without_controls(const std::string& text) {
  std::string rest;
  for (char c : text)
    if (c != '\\' && c != '\n') rest += c;
  // escape_text serves as the judge: it changes control characters and octets outside UTF-8, so a
  // text it returns unchanged holds neither. A raw ESC in a printout would come back as \x1b,
  // differ from rest and give false. Backslashes must be dropped first because escape_text
  // rewrites them too, and the printers' own escapes are full of them.
  return escape_text(rest) == rest;
}

// Problems are built by hand here, without a registry, so that texts a peer could send reach the
// printers directly. Each row puts one awkward value into an otherwise plain conflict, then checks
// one line of the text form and the values read back from JSON.
TEST(LsReport, ConflictsInTextAndJsonWithEveryValueFromThePeerEscaped) {
  struct Case {
    const char* why;
    std::string topic, partition, offered, reason;
    std::string text_line;       // a line the text form holds
    std::string json_partition;  // the partition name JSON reads back
  };
  const Case cases[] = {
      {"plain values", "Square", "left", "BEST_EFFORT", "", "    Reliability: offered BEST_EFFORT, requested RELIABLE\n", "left"},
      {"control characters in a topic", "Sq\x1b[2Jare", "left", "BEST_EFFORT", "", "  topic: Sq\\x1b[2Jare\n", "left"},
      {"invalid UTF-8 and a quote in a partition name", "Square", "l\xff\"t", "BEST_EFFORT", "",
       "      partitions: \"l\\xff\\x22t\"\n", "l\\xff\"t"},
      {"the default partition is shown, not left out", "Square", "", "BEST_EFFORT", "", "      partitions: \"\"\n", ""},
      {"a multi-line reason is a block under its rule", "Square", "left", "T1", "line one\n  line two",
       "      line one\n        line two\n", "left"},
  };
  for (const Case& c : cases) {
    Problem problem;
    problem.first = {test_key(0x01, 0x02, 1), test_key(0x01, 0x00), "Participant (/talker)", true, c.topic, "T",
                     {c.partition}};
    // The second endpoint has an empty list of partitions, while the first has a list with one
    // name, which may itself be empty. The two must stay distinct: JSON gives size 0 for this one
    // and size 1 for the first, even when that single name is "".
    problem.second = {test_key(0x02, 0x04, 1), test_key(0x02, 0x00), "Participant", false, c.topic, "T", {}};
    problem.failures.push_back({ProblemRule::reliability, c.offered, "RELIABLE", c.reason});
    LsSnapshot snapshot;
    snapshot.problems.push_back(problem);

    const std::string text = printed([&](FILE* out) { ls_print_text(snapshot, out); });
    EXPECT_NE(text.find(c.text_line), std::string::npos) << c.why << "\n" << text;
    // The totals are taken from the snapshot's own lists. The endpoints of the problem are not
    // listed under a participant, so they add nothing to the count of writers and readers.
    EXPECT_NE(text.find("0 participants, 0 writers, 0 readers, 1 conflicts\n"), std::string::npos) << c.why;
    EXPECT_TRUE(valid_utf8_without_controls(text)) << c.why;

    const std::string json_text = printed([&](FILE* out) { ls_print_json(snapshot, out); });
    EXPECT_TRUE(valid_utf8_without_controls(json_text)) << c.why;
    YAML::Node json;
    ASSERT_NO_THROW(json = YAML::Load(json_text)) << c.why << "\n" << json_text;
    const YAML::Node conflict = json["conflicts"][0];
    EXPECT_EQ(conflict["rules"][0]["rule"].as<std::string>(), "Reliability") << c.why;
    EXPECT_EQ(conflict["rules"][0]["offered"].as<std::string>(), escape_text(c.offered)) << c.why;
    EXPECT_EQ(conflict["rules"][0]["reason"].as<std::string>(), c.reason) << c.why;
    EXPECT_EQ(conflict["first"]["topic"].as<std::string>(), c.topic) << c.why << ": JSON's own escapes read back";
    EXPECT_EQ(conflict["first"]["participant"].as<std::string>(), "Participant (/talker)") << c.why;
    EXPECT_EQ(conflict["first"]["entity_id"].as<std::string>(), "01010101 01010101 01010101 02000001") << c.why;
    EXPECT_EQ(conflict["first"]["kind"].as<std::string>(), "DataWriter") << c.why;
    ASSERT_EQ(conflict["first"]["partitions"].size(), 1u) << c.why;
    // For the partition l, 0xff, quote, t the text form shows \xff and \x22, the quote being
    // escaped because names stand in quotes there. After JSON parsing the quote is a plain quote
    // again, and only \xff remains as four visible characters.
    EXPECT_EQ(conflict["first"]["partitions"][0].as<std::string>(), c.json_partition) << c.why;
    EXPECT_EQ(conflict["second"]["kind"].as<std::string>(), "DataReader") << c.why;
    EXPECT_EQ(conflict["second"]["partitions"].size(), 0u) << c.why;
  }
}

TEST(LsReport, RosNamesReplaceTopicsAndTypesOfEndpointsAndConflicts) {
  LsSnapshot snapshot;
  LsParticipant talker;
  talker.entity_id = "01010101 01010101 01010101 00000000";
  talker.label = "Participant (/talker)";
  // The writer flag gives the endpoint's kind; the reader below leaves it at its default. The
  // reader's topic covers the service form, where the rq/ prefix and the Request suffix turn into
  // "/add_two_ints (request)", and its type covers a name with no ROS 2 form, which stays as it
  // is.
  LsEndpoint writer;
  writer.writer = true;
  writer.topic = "rt/chatter";
  writer.type = "std_msgs::msg::dds_::String_";
  talker.writers.push_back(writer);
  LsEndpoint reader;
  reader.topic = "rq/add_two_intsRequest";
  reader.type = "Demo::Reading";
  talker.readers.push_back(reader);
  snapshot.participants.push_back(talker);
  Problem problem;
  problem.first = {test_key(0x01, 0x02, 1), test_key(0x01, 0x00), "Participant (/talker)", true, "rt/chatter",
                   "std_msgs::msg::dds_::String_", {}};
  problem.second = {test_key(0x02, 0x04, 1), test_key(0x02, 0x00), "Participant", false, "rt/chatter",
                    "std_msgs::msg::dds_::String_", {}};
  problem.failures.push_back({ProblemRule::reliability, "BEST_EFFORT", "RELIABLE", ""});
  snapshot.problems.push_back(problem);
  // The names are replaced in the snapshot itself, so this call has to come before the printing,
  // and both printers show the new names without knowing of the option. The searches for
  // "rt/chatter" then prove that no endpoint or conflict kept the old topic.
  ls_use_ros_names(&snapshot);
  const std::string text = printed([&](FILE* out) { ls_print_text(snapshot, out); });
  EXPECT_NE(text.find("    topic: /chatter\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    type: std_msgs/msg/String\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    topic: /add_two_ints (request)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    type: Demo::Reading\n"), std::string::npos) << "not a ROS 2 name: as it is\n" << text;
  EXPECT_NE(text.find("  topic: /chatter\n"), std::string::npos) << "the conflict's topic too\n" << text;
  EXPECT_EQ(text.find("rt/chatter"), std::string::npos) << text;
  const std::string json_text = printed([&](FILE* out) { ls_print_json(snapshot, out); });
  EXPECT_EQ(json_text.find("rt/chatter"), std::string::npos) << json_text;
  EXPECT_NE(json_text.find("\"std_msgs/msg/String\""), std::string::npos) << json_text;
}

TEST(LsText, EscapesReversiblyAndSummarisesDurations) {
  EXPECT_EQ(escape_text("caf\xc3\xa9"), "caf\xc3\xa9");
  // The literal is split because a hex escape in C++ takes in every hex digit that follows:
  // "\xffb" would be read as one escape that is too large for a char.
  EXPECT_EQ(escape_text("a\xff" "b"), "a\\xffb");
  EXPECT_NE(escape_text("\xff"), escape_text("\xfe"));
  // A backslash reads as in the window; control characters are escaped on
  // the terminal too.
  EXPECT_EQ(escape_text("x\ny\\"), "x\\x0ay\\x5c");
  EXPECT_EQ(escape_text("a\\b"), shown_text("a\\b"));
  EXPECT_EQ(escape_json("\"q\"\n\x01\xc0"), "\\\"q\\\"\\n\\u0001\\\\xc0");
  EXPECT_EQ(escape_json("a\\b"), "a\\\\x5cb");
  EXPECT_EQ(duration_text({0x7fffffff, 0xffffffffu}), "inf");
  // The second field counts nanoseconds: 500000000 is half a second, hence "1.5s". Without a
  // fraction no decimals are printed, as in "2s".
  EXPECT_EQ(duration_text({1, 500000000}), "1.5s");
  EXPECT_EQ(duration_text({2, 0}), "2s");
}

// --echo writes every text of a sample as the JSON listing writes a name:
// the window's text (backslash and octets outside UTF-8 as \xNN), then
// JSON's escapes, so that a string reads the same in both and every octet
// stays told apart (a stray \xe9 is not the character U+00E9).
TEST(LsText, EchoStringsAreEscapedAsTheListingsNames) {
  struct Case {
    const char* why;
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"valid UTF-8 kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a stray octet", "caf\xe9", "\"caf\\\\xe9\""},
      {"a surrogate's octets", "\xed\xa0\x80", "\"\\\\xed\\\\xa0\\\\x80\""},
      {"a backslash, as the window shows it", "a\\b", "\"a\\\\x5cb\""},
      {"quotes and a line break", "\"q\"\n", "\"\\\"q\\\"\\n\""},
      {"other control characters", "\t\x01\x7f", "\"\\u0009\\u0001\\u007f\""},
      {"a NUL character (a char member)", std::string(1, '\0'), "\"\\u0000\""},
  };
  for (const Case& c : cases) {
    std::string json;
    json_string_append(c.text.data(), c.text.size(), &json);
    EXPECT_EQ(json, c.json) << c.why;
    if (c.text.find('\0') == std::string::npos) {
      EXPECT_EQ(json, "\"" + escape_json(c.text) + "\"") << c.why;
    }
  }
}

// An accepted row is compared field by field, so its columns must hold the defaults for options it
// does not give: a wait of 3 seconds, domain -1 and an empty topic. For a refused row only the
// result and the part of the message in error are checked.
TEST(LsOptions, ParsesItsOptions) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    double wait;
    bool json, check, help;
    int domain;
    const char* topic;
    const char* error;  // part of the message when not ok
  };
  const Case cases[] = {
      {{}, true, 3.0, false, false, false, -1, "", ""},
      {{"--wait", "0.5", "--json"}, true, 0.5, true, false, false, -1, "", ""},
      {{"--wait=10", "--check"}, true, 10.0, false, true, false, -1, "", ""},
      {{"--help"}, true, 3.0, false, false, true, -1, "", ""},
      {{"-h"}, true, 3.0, false, false, true, -1, "", ""},
      {{"--domain", "0", "--topic", "demo/*"}, true, 3.0, false, false, false, 0, "demo/*", ""},
      {{"--domain=230", "--topic=rt/chatter"}, true, 3.0, false, false, false, 230, "rt/chatter", ""},
      {{"--wait"}, false, 3.0, false, false, false, -1, "", "--wait needs a number"},  // no value
      {{"--wait", "-1"}, false, 3.0, false, false, false, -1, "", "--wait needs a number"},
      {{"--wait", "3s"}, false, 3.0, false, false, false, -1, "", "--wait needs a number"},
      {{"--domain", "231"}, false, 3.0, false, false, false, -1, "", "'231'"},  // above the middleware's range
      {{"--domain", "-1"}, false, 3.0, false, false, false, -1, "", "'-1'"},
      {{"--domain", "1x"}, false, 3.0, false, false, false, -1, "", "'1x'"},
      {{"--domain", "99999999999999999999"}, false, 3.0, false, false, false, -1, "", "'99999999999999999999'"},
      {{"--topic"}, false, 3.0, false, false, false, -1, "", "--topic needs a value"},
      {{"--verbose"}, false, 3.0, false, false, false, -1, "", "unknown argument: --verbose"},
      {{"--json=yes"}, false, 3.0, false, false, false, -1, "", "unknown argument: --json=yes"},
      {{"--json", "extra"}, false, 3.0, false, false, false, -1, "", "unknown argument: extra"},  // no operands
      {{"--ros=yes"}, false, 3.0, false, false, false, -1, "", "unknown argument: --ros=yes"},
  };
  for (const Case& c : cases) {
    // The vector imitates what main() receives: the program name first and a null pointer last.
    // The count passed to the parser is size() - 1 because argc does not include that null
    // pointer.
    std::vector<char*> argv = {const_cast<char*>("zomlet-ls")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    LsOptions options;
    std::string error;
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    const bool ok = ls_parse_options(static_cast<int>(argv.size() - 1), argv.data(), &options, &error);
    EXPECT_EQ(ok, c.ok) << name;
    if (!ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << name << ": " << error;
      continue;
    }
    // Comparing doubles exactly works here because 0.5, 3 and 10 have exact binary forms. A row
    // with a value such as 0.1 would depend on the parser rounding as the compiler does.
    EXPECT_EQ(options.wait_seconds, c.wait) << name;
    EXPECT_EQ(options.json, c.json) << name;
    EXPECT_EQ(options.check, c.check) << name;
    EXPECT_EQ(options.help, c.help) << name;
    EXPECT_EQ(options.domain_id, c.domain) << name;
    EXPECT_EQ(options.topic_pattern, c.topic) << name;
    EXPECT_FALSE(options.ros_names) << name;
  }
  // The table has no column for ros_names and expects it to be false in each accepted row, so the
  // accepted form of --ros is tried apart from it.
  std::vector<char*> ros = {const_cast<char*>("zomlet-ls"), const_cast<char*>("--ros"), nullptr};
  LsOptions options;
  std::string error;
  ASSERT_TRUE(ls_parse_options(2, ros.data(), &options, &error)) << error;
  EXPECT_TRUE(options.ros_names);
}

// Text of ls_print_block.
std::string block(const std::string& text, const char* indent = "  ") {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  ls_print_block(text, indent, out);
  fclose(out);
  std::string printed(buffer, size);
  free(buffer);
  return printed;
}

// The indent goes in front of each line that has text, while blank lines get none and those at the
// end are dropped: "A\n\nB\n\n" gives "  A\n\n  B\n". The lines after a metastring start at column
// 0 in the input, so they are placed two columns deeper than their label: label at 4, plus indent
// 2, plus 2 makes 8. An indented line or a blank one ends that block.
TEST(LsText, PrintsMultiLineTextsAsIndentedBlocks) {
  struct Case {
    const char* why;
    std::string text;
    std::string printed;
  };
  const Case cases[] = {
      {"nested lines keep their own leading spaces", "Cannot pass\n  offered: 1\n  RxO rule:\n  - a >= b\n",
       "  Cannot pass\n    offered: 1\n    RxO rule:\n    - a >= b\n"},
      {"a blank line between diagnostics stays blank", "A\n\nB\n\n", "  A\n\n  B\n"},
      {"a metastring's own lines go under its label",
       "  Entity1:\n    metastring: !a{(type=T,member=2)\ni(name=x)\ni(name=y)\n  Entity2:\n",
       "    Entity1:\n      metastring: !a{(type=T,member=2)\n        i(name=x)\n        i(name=y)\n    Entity2:\n"},
      {"the metastring block ends at a blank line", "    metastring: !a{(type=T,member=1)\ni(name=x)\n\nNext\n",
       "      metastring: !a{(type=T,member=1)\n        i(name=x)\n\n  Next\n"},
      {"control characters are escaped, never printed", "a\tb\x1b[2J\n", "  a\\x09b\\x1b[2J\n"},
      {"no text, no lines", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(block(c.text), c.printed) << c.why;
}

}  // namespace
