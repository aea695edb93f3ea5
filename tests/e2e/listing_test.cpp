// zomlet-ls against the demo domain and two peers that publish no
// monitoring data: the demo's plain Cyclone application and the Fast DDS
// peer, each described from discovery with its topic, type and QoS, and the
// Fast DDS peer's conflicts with the demo's endpoints on both sides.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <unistd.h>

#include <string>

#include "e2e_domain.h"

namespace {

// Runs zomlet-ls with args; its standard output in *output.
int run_ls(const std::string& args, std::string* output) {
  return e2e::run_command("'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "' " + args, output);
}

// The listing's participant, writer or reader of an EntityId (a null node
// when absent).
YAML::Node participant_of(const YAML::Node& listing, const std::string& id) {
  for (const YAML::Node& p : listing["participants"])
    if (p["entity_id"].as<std::string>() == id) return p;
  return YAML::Node();
}
YAML::Node endpoint_of(const YAML::Node& listing, const char* kind, const std::string& id) {
  for (const YAML::Node& p : listing["participants"])
    for (const YAML::Node& e : p[kind])
      if (e["entity_id"].as<std::string>() == id) return e;
  return YAML::Node();
}
// Endpoints of any participant on topic whose diagnostics contain text.
int endpoints_mentioning(const YAML::Node& listing, const char* kind, const std::string& topic,
                         const std::string& text) {
  int n = 0;
  for (const YAML::Node& p : listing["participants"])
    for (const YAML::Node& e : p[kind])
      if (e["topic"].as<std::string>() == topic &&
          e["diagnostics"].as<std::string>().find(text) != std::string::npos)
        ++n;
  return n;
}

bool contains(const YAML::Node& node, const std::string& text) {
  return node && node.as<std::string>().find(text) != std::string::npos;
}

TEST(E2eListing, FastDdsPeerAndPlainApplicationListedWithTheirConflicts) {
  e2e::E2eDomain domain;
  ASSERT_TRUE(domain.start_demo());
  ASSERT_TRUE(domain.start_fastdds_peer());

  // A listing once both of the peer's conflicts are in it (a busy machine
  // may need more than one listening period).
  YAML::Node listing;
  std::string output;
  int status = -1;
  for (int attempt = 0; attempt < 4; ++attempt) {
    output.clear();
    status = run_ls("--wait 5 --json --check", &output);
    ASSERT_NO_THROW(listing = YAML::Load(output)) << output;
    const YAML::Node w = endpoint_of(listing, "writers", domain.peer_writer_id());
    const YAML::Node r = endpoint_of(listing, "readers", domain.peer_reader_id());
    if (w && r && contains(w["diagnostics"], "RxO") && contains(r["diagnostics"], "RxO")) break;
  }
  EXPECT_EQ(status, 3) << "--check finds the conflicts\n" << output;

  const YAML::Node participant = participant_of(listing, domain.peer_participant_id());
  ASSERT_TRUE(participant) << output;
  EXPECT_EQ(participant["label"].as<std::string>(), domain.peer_label());
  EXPECT_TRUE(participant["alive"].as<bool>());

  // Where it runs, as Fast DDS 2.9 announces it: its name, host and process
  // id, but no process name; its vendor by its key.
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  const YAML::Node identity = participant["identity"];
  EXPECT_EQ(identity["entity_name"].as<std::string>(), domain.peer_name());
  EXPECT_EQ(identity["host"].as<std::string>(), host);
  EXPECT_EQ(identity["process_id"].as<long>(), static_cast<long>(domain.peer_pid()));
  EXPECT_TRUE(identity["process_name"].IsNull());
  EXPECT_TRUE(contains(identity["addresses"], "127.0.0.1")) << identity;
  EXPECT_EQ(identity["vendor"].as<std::string>(), "01.0f eProsima Fast DDS");

  const YAML::Node writer = endpoint_of(listing, "writers", domain.peer_writer_id());
  ASSERT_TRUE(writer) << output;
  EXPECT_EQ(writer["topic"].as<std::string>(), "demo/reading");
  EXPECT_EQ(writer["type"].as<std::string>(), "Demo::Reading");
  EXPECT_TRUE(writer["alive"].as<bool>());
  EXPECT_EQ(writer["qos"]["reliability"].as<std::string>(), "BEST_EFFORT");
  EXPECT_EQ(writer["qos"]["durability"].as<std::string>(), "VOLATILE");
  EXPECT_EQ(writer["qos"]["history"].as<std::string>(), "not announced") << "Fast DDS's discovery data has none";
  EXPECT_EQ(writer["rates"].IsNull(), true) << "no statistics from another implementation";
  EXPECT_EQ(writer["status"].as<std::string>(), "Topic type mismatched!");
  EXPECT_TRUE(contains(writer["diagnostics"], "Cannot pass RxO test on Reliability QoS\n  offered: " +
                                                  domain.peer_writer_id()))
      << writer["diagnostics"];

  const YAML::Node reader = endpoint_of(listing, "readers", domain.peer_reader_id());
  ASSERT_TRUE(reader) << output;
  EXPECT_EQ(reader["topic"].as<std::string>(), "demo/heartbeat");
  EXPECT_EQ(reader["type"].as<std::string>(), "Demo::Reading");
  EXPECT_EQ(reader["qos"]["reliability"].as<std::string>(), "RELIABLE");
  EXPECT_EQ(reader["qos"]["deadline"].as<std::string>(), "0.5s");
  EXPECT_EQ(reader["status"].as<std::string>(), "Topic type mismatched!");
  EXPECT_TRUE(contains(reader["diagnostics"], "Cannot pass RxO test on Deadline QoS")) << reader["diagnostics"];
  EXPECT_TRUE(contains(reader["diagnostics"], "requested: " + domain.peer_reader_id())) << reader["diagnostics"];

  // The other side of each conflict: the demo's reliable reader of
  // demo/reading and its heartbeat writer name the peer's endpoints.
  EXPECT_GE(endpoints_mentioning(listing, "readers", "demo/reading", "offered: " + domain.peer_writer_id()), 1)
      << output;
  EXPECT_GE(endpoints_mentioning(listing, "writers", "demo/heartbeat", "requested: " + domain.peer_reader_id()), 1)
      << output;

  // The plain Cyclone application, described from discovery as well, with
  // the host and process Cyclone announces.
  int plain_writers = 0;
  for (const YAML::Node& p : listing["participants"])
    for (const YAML::Node& e : p["writers"])
      if (e["topic"].as<std::string>() == "plain/temperature" && e["type"].as<std::string>() == "PlainApp::Temperature" &&
          e["qos"]["deadline"].as<std::string>() == "2s" && e["qos"]["reliability"].as<std::string>() == "RELIABLE" &&
          e["qos"]["history"].as<std::string>() == "KEEP_LAST(1)") {
        ++plain_writers;
        EXPECT_EQ(p["identity"]["host"].as<std::string>(), host);
        EXPECT_EQ(p["identity"]["process_name"].as<std::string>(), "zomlet-demo-plain");
        EXPECT_GT(p["identity"]["process_id"].as<long>(), 0);
        EXPECT_EQ(p["identity"]["vendor"].as<std::string>(), "01.10 Eclipse Cyclone DDS");
      }
  EXPECT_GE(plain_writers, 1) << output;
}

}  // namespace
