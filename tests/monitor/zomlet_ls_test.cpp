// zomlet-ls without the network: what it lists and compares from a
// registry, its texts, and its command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <yaml-cpp/yaml.h>

#include "monitor/intake.h"
#include "options.h"
#include "qos_text.h"
#include "report.h"
#include "snapshot.h"
#include "support.h"

namespace {

class LsSnapshotTest : public ::testing::Test {
 protected:
  Monitor* m() { return monitor_.get(); }
  void participant(uint8_t prefix, const char* user_data = "", bool alive = true) {
    const DDS::EntityKey_t key = test_key(prefix, 0x00);
    discovery_apply(m(), &key, alive);
    description_store(m(), MonitorTopic::participant, participant_description(m(), key, user_data), nullptr, "");
  }
  DDSMonitoring::DataWriterDescription* writer(uint8_t prefix, uint32_t id, const char* topic = "Square",
                                               bool alive = true) {
    const DDS::EntityKey_t key = test_key(prefix, 0x02, id);
    discovery_apply(m(), &key, alive);
    auto* d = writer_description(m(), key, topic);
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
  discovery_apply(m(), &orphan_participant, true);
  writer(0x03, 1);
  const DDS::EntityKey_t undescribed = test_key(0x01, 0x02, 9);
  discovery_apply(m(), &undescribed, true);
  // A description without a type name is left out too.
  DDSMonitoring::DataWriterDescription* untyped = writer(0x01, 7);
  {
    MonitorLockGuard guard(&m()->description_lock);
    free(untyped->type_name);
    untyped->type_name = nullptr;
  }

  const LsSnapshot s = snapshot();
  ASSERT_EQ(s.participants.size(), 2u);
  EXPECT_EQ(s.participants[0].label, "Participant (/talker)");
  EXPECT_EQ(s.participants[0].entity_id, "01010101 01010101 01010101 00000000");
  ASSERT_EQ(s.participants[0].writers.size(), 1u);
  ASSERT_EQ(s.participants[0].readers.size(), 1u);
  EXPECT_EQ(s.participants[0].writers[0].topic, "Square");
  EXPECT_EQ(s.participants[0].writers[0].rate_status, RateStatus::none);
  EXPECT_EQ(s.participants[1].label, "Participant");
  EXPECT_FALSE(s.participants[1].alive);
  EXPECT_EQ(s.conflicts, 0u) << "one participant's own writer and reader are never compared";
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
  EXPECT_EQ(s.conflicts, 3u) << "reliability; type hash against the writer and the reader";
  const LsEndpoint& reliable = s.participants[1].readers[0];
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
  EXPECT_EQ(json["conflicts"].as<int>(), 3);
  const YAML::Node reader = json["participants"][1]["readers"][0];
  EXPECT_EQ(reader["status"].as<std::string>(), "Topic type mismatched!\nInconsistent topic!");
  EXPECT_EQ(reader["alive"].as<bool>(), true);
  EXPECT_EQ(reader["qos"]["reliability"].as<std::string>(), "RELIABLE");
  EXPECT_TRUE(json["participants"][0]["writers"][0]["rates"].IsNull());
}

TEST(LsText, EscapesReversiblyAndSummarisesDurations) {
  EXPECT_EQ(escape_text("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(escape_text("a\xff" "b"), "a\\xffb");
  EXPECT_NE(escape_text("\xff"), escape_text("\xfe"));
  EXPECT_EQ(escape_text("x\ny\\"), "x\\x0ay\\\\");
  EXPECT_EQ(escape_json("\"q\"\n\x01\xc0"), "\\\"q\\\"\\n\\u0001\\\\xc0");
  EXPECT_EQ(duration_text({0x7fffffff, 0xffffffffu}), "inf");
  EXPECT_EQ(duration_text({1, 500000000}), "1.5s");
  EXPECT_EQ(duration_text({2, 0}), "2s");
}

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
  };
  for (const Case& c : cases) {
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
    EXPECT_EQ(options.wait_seconds, c.wait) << name;
    EXPECT_EQ(options.json, c.json) << name;
    EXPECT_EQ(options.check, c.check) << name;
    EXPECT_EQ(options.help, c.help) << name;
    EXPECT_EQ(options.domain_id, c.domain) << name;
    EXPECT_EQ(options.topic_pattern, c.topic) << name;
  }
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
