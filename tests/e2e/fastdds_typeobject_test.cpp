// A Fast DDS 2.9 peer whose type announces a type object and type
// information (as fastddsgen -typeobject generates it): Cyclone 0.10 cannot
// read the PID_TYPE_INFORMATION Fast DDS sends (XCDR1, where XTypes 1.3 has
// XCDR2 with DHEADERs and the mutable TypeInformation's EMHEADERs) and drops
// the discovery data of both the writer and the reader of that type. The
// monitor cannot see them; it says so in its log, naming the vendor and why,
// and still lists the peer's other endpoints.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "e2e_domain.h"

namespace {

TEST(E2eFastDdsTypeObject, EndpointsCycloneRejectsAreNamedInTheLog) {
  e2e::E2eDomain domain;
  ASSERT_TRUE(domain.start_fastdds_peer(true));
  const std::string ls = "'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "'";
  std::string listing_text, log;
  ASSERT_EQ(e2e::run_command(ls + " --wait 4 --json 2>/dev/null", &listing_text), 0) << listing_text;
  e2e::run_command(ls + " --wait 4 2>&1 >/dev/null", &log);

  YAML::Node listing;
  ASSERT_NO_THROW(listing = YAML::Load(listing_text)) << listing_text;
  bool peer_writer_listed = false, typed_listed = false;
  for (const YAML::Node& p : listing["participants"])
    for (const char* kind : {"writers", "readers"})
      for (const YAML::Node& e : p[kind]) {
        const std::string topic = e["topic"].as<std::string>();
        peer_writer_listed = peer_writer_listed || topic == "demo/reading";
        typed_listed = typed_listed || topic == "demo/typed";
      }
  EXPECT_TRUE(peer_writer_listed) << "the peer's endpoints without type information stay visible\n" << listing_text;
  // Verified with Debian's Cyclone 0.10.2: neither endpoint of demo/typed
  // reaches the monitor (a later Cyclone that reads the parameter would
  // list them, and this test would have to say so).
  EXPECT_FALSE(typed_listed) << listing_text;
  for (const char* kind : {"writers", "readers"}) {
    const std::string line = std::string("Monitoring: data ") + kind +
                             " of participants of vendor 1.15 (Fast DDS) are not visible: Cyclone rejects their "
                             "discovery data, whose type information (PID_TYPE_INFORMATION) it cannot read";
    EXPECT_NE(log.find(line), std::string::npos) << kind << "\n" << log;
  }
}

}  // namespace
