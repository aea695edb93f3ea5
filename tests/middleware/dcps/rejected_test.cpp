// Endpoints whose discovery data Cyclone refuses, as the middleware learns
// them from Cyclone's lines on one thread: the parameter list it traces
// (its "plist" category) and the warnings right after. The lines are
// Cyclone 0.10.2's own, taken from a Fast DDS 2.9 reader with a type object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "middleware/dcps/rejected_endpoints.h"
#include "middleware/rejected_discovery.h"

namespace {

void plist(const std::string& line) { DDS::dcps::rejected_note_plist_line(line.data(), line.size()); }
void warn(const std::string& line) { DDS::dcps::rejected_note_log_line(line.data(), line.size()); }

const char kTypeInformationInvalid[] =
    "invalid parameter list (vendor 1.15, version 2.3): pid 75 (TYPE_INFORMATION) invalid, input = 0,1,0,0,241";
const char kReaderInvalid[] = "Invalid SubscriptionBuiltinTopicData (vendor 1.15): invalid qos/parameters";

// The entry of the endpoint whose key starts with prefix, inside `all`;
// null when none.
const DDS::RejectedEndpoint* find(const std::vector<DDS::RejectedEndpoint>& all, const std::vector<uint8_t>& prefix) {
  for (const DDS::RejectedEndpoint& e : all)
    if (e.known && std::memcmp(e.key.value, prefix.data(), prefix.size()) == 0) return &e;
  return nullptr;
}

TEST(RejectedEndpoints, AFastDdsReaderIsNamedFromTheParameterListBeforeTheWarning) {
  plist("DDSI_PLIST_INIT (bswap 0)");
  plist("   0 PID 2f len 24 1,0,0,0,11,234,0,0,0,0,0,0,0,0,0,0,0,0,0,0,127,0,0,1");
  plist("  24 PID 50 len 16 1,15,120,253,\"6Z_u\",0,0,0,0,0,0,1,193");
  plist("  38 PID 5 len 20 14,0,0,0,\"GenProbeTopic\",0,0,0");
  plist("  50 PID 7 len 24 18,0,0,0,\"GenProbe::Reading\",0,0,0");
  plist("  80 PID 5a len 16 1,15,120,253,\"6Z_u\",0,0,0,0,0,0,1,7");
  plist(" 240 PID 75 len 108 0,1,0,0,241,249,108,18");
  warn(kTypeInformationInvalid);
  warn(kReaderInvalid);

  const auto all = DDS::rejected_endpoints();
  const DDS::RejectedEndpoint* e = find(all, {1, 15, 120, 253, '6', 'Z', '_', 'u'});
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->writer);
  EXPECT_TRUE(e->type_information);
  // The entity id 00 00 01 07 as the middleware's keys hold it (little
  // endian, kind first); the participant's key ends in zeros.
  const uint8_t key[16] = {1, 15, 120, 253, '6', 'Z', '_', 'u', 0, 0, 0, 0, 7, 1, 0, 0};
  const uint8_t participant[16] = {1, 15, 120, 253, '6', 'Z', '_', 'u', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(e->key.value, key, 16), 0);
  EXPECT_EQ(std::memcmp(e->participant_key.value, participant, 16), 0);
  EXPECT_EQ(e->topic_name, "GenProbeTopic");
  EXPECT_EQ(e->type_name, "GenProbe::Reading");
  EXPECT_EQ(e->vendor_id[0], 1);
  EXPECT_EQ(e->vendor_id[1], 15);
  EXPECT_EQ(e->count, 1u);
  EXPECT_EQ(DDS::rejected_endpoint_reason(*e),
            "Cyclone rejects the discovery data of the data reader 010f78fd 365a5f75 00000000 07010000 of participant "
            "010f78fd 365a5f75 00000000 00000000 (vendor 1.15, Fast DDS) on topic \"GenProbeTopic\" (type "
            "\"GenProbe::Reading\"): it cannot read its type information (PID_TYPE_INFORMATION; Fast DDS 2.9 sends "
            "it in XCDR1, Cyclone 0.10 reads XCDR2 only); the reader is not visible");

  // Announced again (Fast DDS repeats its discovery data): counted, not listed twice.
  plist("DDSI_PLIST_INIT (bswap 0)");
  plist("  80 PID 5a len 16 1,15,120,253,\"6Z_u\",0,0,0,0,0,0,1,7");
  warn(kTypeInformationInvalid);
  warn(kReaderInvalid);
  const auto again = DDS::rejected_endpoints();
  ASSERT_NE(find(again, {1, 15, 120, 253, '6', 'Z', '_', 'u'}), nullptr);
  EXPECT_EQ(find(again, {1, 15, 120, 253, '6', 'Z', '_', 'u'})->count, 2u);
}

// Octets as Cyclone prints them: a quoted run is four or more printable
// characters without '"' (a comma may be one of them); anything that does
// not add up to the parameter's length names nothing.
TEST(RejectedEndpoints, OctetTextsThatDoNotHoldAGuidNameNoEndpoint) {
  struct Case {
    const char* why;
    const char* guid_line;
    bool named;
  };
  const Case cases[] = {
      {"a comma inside a quoted run", "  80 PID 5a len 16 2,15,\"a,b,\",0,0,0,0,0,0,0,0,1,2", true},
      {"one octet short", "  80 PID 5a len 16 3,15,1,2,3,4,5,6,7,8,9,10,11,12,13", false},
      {"an octet above 255", "  80 PID 5a len 16 4,15,256,2,3,4,5,6,7,8,9,10,11,12,13,14", false},
      {"an unclosed quote", "  80 PID 5a len 16 5,15,\"abcd,1,2,3,4,5,6,7,8,9,10", false},
      {"a quoted run shorter than four", "  80 PID 5a len 16 6,15,\"ab\",1,2,3,4,5,6,7,8,9,10,11,12", false},
      {"cut by Cyclone's line buffer", "  80 PID 5a len 16 7,15,1,2,3,4,5,6,7(trunc)", false},
  };
  for (const Case& c : cases) {
    plist("DDSI_PLIST_INIT (bswap 0)");
    plist(c.guid_line);
    warn("Invalid PublicationBuiltinTopicData (vendor 1.16): invalid qos/parameters");
    const uint8_t first = static_cast<uint8_t>(c.guid_line[19] - '0');
    const auto all = DDS::rejected_endpoints();
    const DDS::RejectedEndpoint* e = find(all, {first, 15});
    EXPECT_EQ(e != nullptr, c.named) << c.why;
    if (e != nullptr) {
      EXPECT_TRUE(e->writer) << c.why;
    }
  }
  const auto all = DDS::rejected_endpoints();
  const DDS::RejectedEndpoint* comma = find(all, {2, 15, 'a', ',', 'b', ','});
  EXPECT_NE(comma, nullptr);
}

// Without the trace (a domain Cyclone was told to trace nothing for, or a
// warning on a thread whose last parameter list was another one), the
// entry names the vendor and the kind alone, and says so.
TEST(RejectedEndpoints, AWarningWithoutTheTraceNamesTheVendorOnly) {
  warn("Invalid PublicationBuiltinTopicData (vendor 1.3): invalid qos/parameters");
  bool found = false;
  for (const DDS::RejectedEndpoint& e : DDS::rejected_endpoints()) {
    if (e.known || e.vendor_id[0] != 1 || e.vendor_id[1] != 3) continue;
    found = true;
    EXPECT_TRUE(e.writer);
    EXPECT_FALSE(e.type_information);
    EXPECT_EQ(DDS::rejected_endpoint_reason(e),
              "Cyclone rejects the discovery data of a data writer of a participant of vendor 1.3: one of its "
              "parameters does not parse; the writer is not visible");
  }
  EXPECT_TRUE(found);
  // A parameter list consumed by one warning is not reused by the next.
  plist("DDSI_PLIST_INIT (bswap 0)");
  plist("  80 PID 5a len 16 8,15,1,2,3,4,5,6,7,8,9,10,11,12,13,14");
  warn("Invalid SubscriptionBuiltinTopicData (vendor 1.15): invalid qos/parameters");
  warn("Invalid SubscriptionBuiltinTopicData (vendor 1.15): invalid qos/parameters");
  const auto all = DDS::rejected_endpoints();
  const DDS::RejectedEndpoint* e = find(all, {8, 15});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 1u);
}

}  // namespace
