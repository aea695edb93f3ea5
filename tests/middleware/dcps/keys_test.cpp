// Entity keys from Cyclone GUIDs: the table of entity kinds, and the keys our
// discovery readers report for entities whose GUIDs Cyclone gives us.
#include <dds/dds.h>

#include <vector>

#include "builtin_samples.h"
#include "dcps_fixture.h"
#include "interop.h"
#include "middleware/dcps/keys.h"

namespace dcps_test {
namespace {

// The prefix octets run from 0x10 to 0x1b, all different, so a conversion that moved or swapped
// any of them would be noticed. The entity id fills octets 12 to 15.
dds_guid_t guid_with(const uint8_t id[4]) {
  dds_guid_t g;
  for (int i = 0; i < 12; ++i) g.v[i] = static_cast<uint8_t>(0x10 + i);
  for (int i = 0; i < 4; ++i) g.v[12 + i] = id[i];
  return g;
}

// The key tail is the entity id with its four octets reversed: ab cd ef 07 becomes 07 ef cd ab,
// which brings the kind to the front.
struct KindCase {
  const char* what;
  uint8_t entity_id[4];  // as on the wire: entity key (3 octets), then kind
  uint8_t key_tail[4];   // octets 12..15 of our key
};

// The participant row is the exception to the reversal: 00 00 01 c1 becomes four zeros and not c1
// 01 00 00. Built-in and vendor-specific kinds follow the same reversal as user kinds.
const KindCase KIND_CASES[] = {
    {"participant: octets 12-15 zero", {0x00, 0x00, 0x01, 0xc1}, {0x00, 0x00, 0x00, 0x00}},
    {"keyed user writer", {0x00, 0x00, 0x12, 0x02}, {0x02, 0x12, 0x00, 0x00}},
    {"keyless user writer", {0x00, 0x01, 0x07, 0x03}, {0x03, 0x07, 0x01, 0x00}},
    {"keyless user reader", {0x00, 0x00, 0x13, 0x04}, {0x04, 0x13, 0x00, 0x00}},
    {"keyed user reader, key reversed", {0xab, 0xcd, 0xef, 0x07}, {0x07, 0xef, 0xcd, 0xab}},
    {"built-in SEDP publications writer", {0x00, 0x00, 0x03, 0xc2}, {0xc2, 0x03, 0x00, 0x00}},
    {"built-in SPDP writer (keyless kind)", {0x00, 0x01, 0x00, 0xc3}, {0xc3, 0x00, 0x01, 0x00}},
    {"built-in SEDP subscriptions reader", {0x00, 0x00, 0x04, 0xc4}, {0xc4, 0x04, 0x00, 0x00}},
    {"built-in participant message reader", {0x00, 0x02, 0x00, 0xc7}, {0xc7, 0x00, 0x02, 0x00}},
    {"vendor-specific kind", {0x00, 0x00, 0x01, 0x42}, {0x42, 0x01, 0x00, 0x00}},
};

TEST(EntityKeyTest, GuidConversionPutsTheKindInOctetTwelve) {
  for (const KindCase& c : KIND_CASES) {
    const DDS::EntityKey_t key = DDS::dcps::key_from_guid(guid_with(c.entity_id));
    // The 12 prefix octets must pass through in place; only the tail is rearranged.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(key.value[i], 0x10 + i) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(key.value[12 + i], c.key_tail[i]) << c.what << " octet " << 12 + i;
  }
}

// Plain Cyclone entities of each user kind; our discovery readers must
// report each under the key made from the GUID Cyclone gives for it.
class KeysFromCycloneTest : public DcpsTest {};

// Creates entities through Cyclone's own API, waits until our built-in readers report them, then
// compares the reported keys with those computed from Cyclone's GUIDs.
TEST_F(KeysFromCycloneTest, DiscoveredKeysMatchCycloneGuids) {
  DDS::DomainParticipant* ours = make_participant();
  ASSERT_NE(ours, nullptr);
  // It must join the fixture's domain, or our participant would never discover it. Cyclone returns
  // a positive handle on success and a negative code on failure.
  const dds_entity_t pp = dds_create_participant(static_cast<dds_domainid_t>(domain_), nullptr, nullptr);
  ASSERT_GT(pp, 0);
  const dds_entity_t keyed = dds_create_topic(pp, &Interop_Keyed_desc, "keys_keyed", nullptr, nullptr);
  const dds_entity_t plain = dds_create_topic(pp, &Interop_Plain_desc, "keys_plain", nullptr, nullptr);
  struct Endpoint {
    dds_entity_t entity;
    uint8_t kind;
    bool writer;
  };
  // Keyed and keyless topics give different kinds, so two topics with a writer and a reader each
  // cover all four user kinds. A failed creation leaves a negative handle here, for which
  // dds_get_guid fails and the wait below runs out.
  const std::vector<Endpoint> endpoints = {
      {dds_create_writer(pp, keyed, nullptr, nullptr), 0x02, true},
      {dds_create_writer(pp, plain, nullptr, nullptr), 0x03, true},
      {dds_create_reader(pp, keyed, nullptr, nullptr), 0x07, false},
      {dds_create_reader(pp, plain, nullptr, nullptr), 0x04, false},
  };

  // Taking removes samples from the reader, so each poll appends what it got and the search runs
  // over everything seen so far.
  std::vector<Seen> participants, publications, subscriptions;
  auto all_seen = [&] {
    auto add = [](std::vector<Seen>& into, std::vector<Seen> more) { into.insert(into.end(), more.begin(), more.end()); };
    add(participants, take_builtin(builtin_reader(ours, "dds_BuiltinParticipant"), "dds_BuiltinParticipant"));
    add(publications, take_builtin(builtin_reader(ours, "dds_BuiltinPublications"), "dds_BuiltinPublications"));
    add(subscriptions, take_builtin(builtin_reader(ours, "dds_BuiltinSubscriptions"), "dds_BuiltinSubscriptions"));
    for (const Endpoint& e : endpoints) {
      dds_guid_t g;
      if (dds_get_guid(e.entity, &g) != DDS_RETCODE_OK) return false;
      // Our readers identify an entity by a handle made from its key, so the GUID goes through
      // both conversions before the lookup.
      const auto handle = DDS::dcps::handle_from_key(DDS::dcps::key_from_guid(g));
      if (find_seen(e.writer ? publications : subscriptions, handle) == nullptr) return false;
    }
    return true;
  };
  ASSERT_TRUE(zomlet_test::wait_until(all_seen));

  for (const Endpoint& e : endpoints) {
    dds_guid_t g;
    ASSERT_EQ(dds_get_guid(e.entity, &g), DDS_RETCODE_OK);
    // The kind is the last octet of the GUID but octet 12 of our key. For the keyed writer, 0x02
    // moves from octet 15 to octet 12.
    EXPECT_EQ(g.v[15], e.kind) << "Cyclone's GUID ends in the kind";
    const DDS::EntityKey_t key = DDS::dcps::key_from_guid(g);
    EXPECT_EQ(key.value[12], e.kind);
    const Seen* s = find_seen(e.writer ? publications : subscriptions, DDS::dcps::handle_from_key(key));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->valid);
    // An endpoint shares its participant's 12-octet prefix. The participant key ends in four
    // zeros, as in the first row of the kind table, so it can be checked without the participant's
    // own GUID.
    EXPECT_EQ(std::memcmp(s->participant_key.value, g.v, 12), 0) << "same prefix as its participant";
    for (int i = 12; i < 16; ++i) EXPECT_EQ(s->participant_key.value[i], 0) << "participant key octet " << i;
  }
  dds_guid_t pg;
  ASSERT_EQ(dds_get_guid(pp, &pg), DDS_RETCODE_OK);
  // The participant's GUID ends in its entity id, which the conversion turns to zeros. The lookup
  // therefore succeeds only if the participant reader reports the zero-tailed key too.
  const Seen* p = find_seen(participants, DDS::dcps::handle_from_key(DDS::dcps::key_from_guid(pg)));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->valid);
  // Deleting the participant also deletes its topics, writers and readers.
  dds_delete(pp);
}

}  // namespace
}  // namespace dcps_test
