// A Fast DDS 2.9 peer whose type announces a type object and type
// information (as fastddsgen -typeobject generates it): Cyclone 0.10 cannot
// read the PID_TYPE_INFORMATION Fast DDS sends (XCDR1, where XTypes 1.3 has
// XCDR2 with DHEADERs and the mutable TypeInformation's EMHEADERs) and drops
// the discovery data of both the writer and the reader of that type. The
// monitor cannot see them; it names each one, its participant, topic and
// type, in its log and in zomlet-ls's listing (text and JSON), and still
// lists the peer's other endpoints.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_domain.h"

namespace {

TEST(E2eFastDdsTypeObject, EndpointsCycloneRejectsAreNamedInTheLogAndTheListing) {
  e2e::E2eDomain domain;
  ASSERT_TRUE(domain.start_fastdds_peer(true));
  const std::string ls = "'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "'";
  std::string listing_text, text, log;
  ASSERT_EQ(e2e::run_command(ls + " --wait 4 --json 2>/dev/null", &listing_text), 0) << listing_text;
  ASSERT_EQ(e2e::run_command(ls + " --wait 4 2>/dev/null", &text), 0) << text;
  e2e::run_command(ls + " --wait 4 2>&1 >/dev/null", &log);

  YAML::Node listing;
  ASSERT_NO_THROW(listing = YAML::Load(listing_text)) << listing_text;
  bool peer_writer_listed = false, typed_listed = false;
  YAML::Node peer;
  for (const YAML::Node& p : listing["participants"]) {
    if (p["entity_id"].as<std::string>() == domain.peer_participant_id()) peer = p;
    for (const char* kind : {"writers", "readers"})
      for (const YAML::Node& e : p[kind]) {
        const std::string topic = e["topic"].as<std::string>();
        peer_writer_listed = peer_writer_listed || topic == "demo/reading";
        typed_listed = typed_listed || topic == "demo/typed";
      }
  }
  EXPECT_TRUE(peer_writer_listed) << "the peer's endpoints without type information stay visible\n" << listing_text;
  // Verified with Debian's Cyclone 0.10.2: neither endpoint of demo/typed
  // reaches the monitor (a later Cyclone that reads the parameter would
  // list them, and this test would have to say so).
  EXPECT_FALSE(typed_listed) << listing_text;

  // Both are named under the peer's participant, with topic and type.
  ASSERT_TRUE(peer.IsDefined()) << listing_text;
  ASSERT_TRUE(peer["not_visible"].IsSequence()) << listing_text;
  EXPECT_EQ(listing["not_visible"].size(), 0u) << "nothing left unattributed\n" << listing_text;
  std::vector<std::string> kinds;
  for (const YAML::Node& e : peer["not_visible"]) {
    kinds.push_back(e["kind"].as<std::string>());
    EXPECT_EQ(e["participant_id"].as<std::string>(), domain.peer_participant_id());
    EXPECT_EQ(e["entity_id"].as<std::string>().compare(0, 26, domain.peer_participant_id(), 0, 26), 0)
        << "the endpoint shares its participant's prefix: " << e["entity_id"].as<std::string>();
    EXPECT_EQ(e["topic"].as<std::string>(), "demo/typed");
    EXPECT_EQ(e["type"].as<std::string>(), "Demo::Typed");
    EXPECT_NE(e["reason"].as<std::string>().find("it cannot read its type information (PID_TYPE_INFORMATION"),
              std::string::npos)
        << e["reason"].as<std::string>();
    EXPECT_GE(e["rejections"].as<int>(), 1);
  }
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"DataReader", "DataWriter"})) << listing_text;

  // The text listing: under the peer, each with its participant.
  EXPECT_NE(text.find("  not visible: DataWriter " + domain.peer_participant_id().substr(0, 26)), std::string::npos)
      << text;
  EXPECT_NE(text.find("  not visible: DataReader " + domain.peer_participant_id().substr(0, 26)), std::string::npos)
      << text;
  EXPECT_NE(text.find("    participant: " + domain.peer_participant_id() + "\n    topic: demo/typed\n"
                      "    type: Demo::Typed\n    reason: Cyclone rejects the discovery data of the data"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", 2 not visible\n"), std::string::npos) << text;

  // The log: one warning for each, naming endpoint and participant.
  for (const char* kind : {"writer", "reader"}) {
    const std::string line = std::string("Monitoring: Cyclone rejects the discovery data of the data ") + kind + " ";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << kind << "\n" << log;
    const std::string rest = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(rest.find(" of participant " + domain.peer_participant_id() +
                        " (vendor 1.15, Fast DDS) on topic \"demo/typed\" (type \"Demo::Typed\")"),
              std::string::npos)
        << rest;
  }
}

}  // namespace
