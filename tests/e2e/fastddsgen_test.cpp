// The monitor facing Fast DDS 2.9 programs as a user of Fast DDS makes them:
// fastddsgen's example publisher and subscriber of GenProbe.idl
// (tools/fastddsgen-peer), each in a process of its own on the test's
// domain and on loopback. Generated without -typeobject, the publisher's
// writer is listed and described, but its type announces no type
// information: capture says "Metastring is NULL" and, on the next line,
// why. Generated with -typeobject, the subscriber's reader never reaches
// the monitor: Cyclone 0.10 rejects its discovery data (it cannot read the
// PID_TYPE_INFORMATION Fast DDS sends), and the monitor names it under its
// participant instead; that publisher's writer announces no type at all and
// reads as the plain one.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_domain.h"
#include "monitor/not_visible.h"
#include "person.h"
#include "window_view.h"
#include "zomlet_session.h"

namespace {

using e2e::DisplayedRow;
using e2e::Person;

constexpr auto kDiscovery = std::chrono::milliseconds(40000);
constexpr auto kBound = std::chrono::milliseconds(10000);

const char kNoTypeText[] = "Metastring is NULL\nthe writer announced no type (no XTypes type information)";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class E2eFastddsgen : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZOMLET_FASTDDS_PROFILE", e2e::source_file("config/fastdds-loopback.xml").c_str(), 1);
    setenv("ZOMLET_FASTDDS_DOMAIN", std::to_string(domain_.domain()).c_str(), 1);
    const std::string dir = zomlet_test::built_program("tools/fastddsgen-peer/");
    ASSERT_TRUE(start(&typed_subscriber_, dir + "zomlet-fastddsgen-probe-typeobject", "subscriber", typed_sub_name_,
                      "Waiting for Data, press Enter to stop the DataReader. "));
    ASSERT_TRUE(start(&publisher_, dir + "zomlet-fastddsgen-probe", "publisher", pub_name_,
                      "GenProbe::Reading DataWriter created."));
    ASSERT_TRUE(start(&typed_publisher_, dir + "zomlet-fastddsgen-probe-typeobject", "publisher", typed_pub_name_,
                      "GenProbe::Reading DataWriter created."));
  }
  void TearDown() override {
    typed_subscriber_.send_line("");  // Enter ends the example subscriber
    for (zomlet_test::ChildProcess* p : {&publisher_, &typed_publisher_}) p->send_line("n");
  }

  bool start(zomlet_test::ChildProcess* child, const std::string& program, const char* role, const std::string& name,
             const std::string& ready) {
    setenv("ZOMLET_FASTDDS_NAME", name.c_str(), 1);
    return child->start(program, {role}) && child->wait_for_line(ready);
  }

  e2e::E2eDomain domain_;
  const std::string suffix_ = std::to_string(getpid());
  // Participant names: the example's "Participant_pub" or "Participant_sub" after these.
  const std::string pub_name_ = "plain" + suffix_;
  const std::string typed_sub_name_ = "typed" + suffix_;
  const std::string typed_pub_name_ = "typedpub" + suffix_;
  zomlet_test::ChildProcess typed_subscriber_, publisher_, typed_publisher_;
};

// The participant of the listing whose discovery announced name; undefined
// when none.
YAML::Node participant_named(const YAML::Node& listing, const std::string& name) {
  for (const YAML::Node& p : listing["participants"])
    if (p["identity"]["entity_name"].IsScalar() && p["identity"]["entity_name"].as<std::string>() == name) return p;
  return YAML::Node(YAML::NodeType::Undefined);
}

TEST_F(E2eFastddsgen, ZomletLsListsThePlainWriterAndNamesTheEndpointsCycloneRejects) {
  const std::string ls = "'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "'";
  std::string listing_text;
  ASSERT_EQ(e2e::run_command(ls + " --wait 5 --json 2>/dev/null", &listing_text), 0) << listing_text;
  YAML::Node listing;
  ASSERT_NO_THROW(listing = YAML::Load(listing_text)) << listing_text;

  // Both publishers' writers are listed: measured with Debian's Fast DDS
  // 2.9.1 and fastddsgen 2.3.0, the -typeobject example's writer announces
  // no type object and no type information either (only its reader does).
  for (const std::string& name : {pub_name_ + "_Participant_pub", typed_pub_name_ + "_Participant_pub"}) {
    const YAML::Node p = participant_named(listing, name);
    ASSERT_TRUE(p.IsDefined()) << name << "\n" << listing_text;
    ASSERT_EQ(p["writers"].size(), 1u) << name << "\n" << listing_text;
    EXPECT_EQ(p["writers"][0]["topic"].as<std::string>(), "GenProbeTopic");
    EXPECT_EQ(p["writers"][0]["type"].as<std::string>(), "GenProbe::Reading");
    EXPECT_EQ(p["not_visible"].size(), 0u) << name << "\n" << listing_text;
  }

  // The -typeobject subscriber: its participant is seen, its reader is not,
  // and the listing names it under the participant.
  const YAML::Node typed = participant_named(listing, typed_sub_name_ + "_Participant_sub");
  ASSERT_TRUE(typed.IsDefined()) << listing_text;
  EXPECT_EQ(typed["identity"]["vendor"].as<std::string>(), "01.0f eProsima Fast DDS");
  EXPECT_EQ(typed["readers"].size(), 0u) << "Cyclone 0.10.2 drops its reader\n" << listing_text;
  ASSERT_EQ(typed["not_visible"].size(), 1u) << listing_text;
  const YAML::Node e = typed["not_visible"][0];
  EXPECT_EQ(e["kind"].as<std::string>(), "DataReader");
  EXPECT_EQ(e["participant_id"].as<std::string>(), typed["entity_id"].as<std::string>());
  EXPECT_EQ(e["entity_id"].as<std::string>().compare(0, 26, typed["entity_id"].as<std::string>(), 0, 26), 0);
  EXPECT_EQ(e["topic"].as<std::string>(), "GenProbeTopic");
  EXPECT_EQ(e["type"].as<std::string>(), "GenProbe::Reading");
  EXPECT_TRUE(contains(e["reason"].as<std::string>(), "it cannot read its type information (PID_TYPE_INFORMATION"))
      << e["reason"].as<std::string>();
  EXPECT_EQ(listing["not_visible"].size(), 0u) << listing_text;

  // --echo finds the plain writer but no type to read it with, and says why.
  std::string echo_error;
  EXPECT_EQ(e2e::run_command(ls + " --echo GenProbeTopic --count 1 --wait 5 2>&1 >/dev/null", &echo_error), 4)
      << echo_error;
  EXPECT_TRUE(contains(echo_error, "zomlet-ls: --echo: no writer on topic \"GenProbeTopic\" whose type could be read: "
                                   "the writer announced no type (no XTypes type information)"))
      << echo_error;
}

TEST_F(E2eFastddsgen, WindowShowsWhyTheWriterCannotBeCapturedAndTheRejectedReaderUnderItsParticipant) {
  e2e::ZomletSession session;
  std::string error;
  ASSERT_TRUE(session.start(&error)) << error;
  Person person(&session, ".");
  session.run(
      [&] {
        if (!person.find_window()) return;
        Person& p = person;
        std::string writer, writer_participant;
        NotVisibleEndpoint rejected;
        ASSERT_TRUE(p.session().wait_gtk(
            [&] {
              const auto all = e2e::displayed_rows(p.builder());
              for (const DisplayedRow& row : all)
                if (row.depth == 0)
                  for (const DisplayedRow& child : e2e::children_of(all, row.entity_id))
                    if (child.topic == "GenProbeTopic" && child.entity == "DataWriter") {
                      writer = child.entity_id;
                      writer_participant = row.entity_id;
                    }
              for (const NotVisibleEndpoint& e : not_visible_endpoints())
                if (std::string(e.kind) == "DataReader" && e.topic == "GenProbeTopic") rejected = e;
              return !writer.empty() && !rejected.participant_id.empty() &&
                     e2e::row_of(all, rejected.participant_id) != nullptr;
            },
            kDiscovery))
            << "the plain writer's row, or the rejected reader's participant, never appeared";

        // The writer: described from discovery, without a type to capture with.
        ASSERT_TRUE(p.expand(writer_participant));
        ASSERT_TRUE(p.select(writer));
        std::string capture;
        EXPECT_TRUE(p.session().wait_gtk(
            [&] {
              capture = e2e::buffer_text(p.builder(), "data_capture_buffer");
              return capture == kNoTypeText;
            },
            kBound))
            << capture;
        p.screenshot("fastddsgen-writer");

        // The participant of the -typeobject subscriber: its reader has no
        // row; the participant's Status Info names it and says why.
        ASSERT_TRUE(p.select(rejected.participant_id));
        const std::string expected = "Not visible: DataReader " + rejected.entity_id +
                                     "\n  Cyclone rejects the discovery data of the data reader " + rejected.entity_id +
                                     " of participant " + rejected.participant_id +
                                     " (vendor 1.15, Fast DDS) on topic \"GenProbeTopic\" (type \"GenProbe::Reading\")"
                                     ": it cannot read its type information (PID_TYPE_INFORMATION";
        std::string status;
        EXPECT_TRUE(p.session().wait_gtk(
            [&] {
              status = e2e::buffer_text(p.builder(), "status_info_buffer");
              return status.compare(0, expected.size(), expected) == 0;
            },
            kBound))
            << status;
        const auto all = e2e::displayed_rows(p.builder());
        for (const DisplayedRow& child : e2e::children_of(all, rejected.participant_id))
          EXPECT_NE(child.topic, "GenProbeTopic") << "the rejected reader has no row";
        p.screenshot("fastddsgen-rejected-reader");
      },
      std::chrono::seconds(200));
  EXPECT_EQ(domain_.logged_errors(), std::vector<std::string>{});
}

}  // namespace
