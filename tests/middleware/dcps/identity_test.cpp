// A participant's identity from Cyclone's discovery QoS: what a hostile or
// careless peer can put in its properties and entity name is bounded and
// kept as text, and a process id is a number or nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "middleware/dcps/identity.h"

namespace {

// Octets 0 and 1 are the ones the tests expect back as the vendor id. The others stay zero apart
// from the last.
dds_guid_t cyclone_guid() {
  dds_guid_t guid{};
  guid.v[0] = 0x01;
  guid.v[1] = 0x10;
  guid.v[15] = 0xc1;
  return guid;
}

// Filling with 0x5a first makes a skipped field visible: an unwritten process_id would read
// 0x5a5a5a5a instead of 0. The result is returned by value, so callers can delete the QoS before
// they look at it.
DDS::ParticipantIdentity identity_of(dds_qos_t* qos) {
  DDS::ParticipantIdentity identity;
  std::memset(&identity, 0x5a, sizeof identity);  // every field must be written
  DDS::dcps::identity_from_dds(qos, cyclone_guid(), &identity);
  return identity;
}

// A text keeps at most 255 octets. Where the cut would fall inside a character it moves back to
// that character's start: 254 letters plus a two-octet character make 256, so 254 are kept, while
// 253 plus the same character fill 255 exactly and only the x goes. With 250 letters and 10
// continuation octets the cut steps back from 255 to 252 and stops, leaving two of them.
TEST(ParticipantIdentityTest, AnnouncedTextsAreKeptBoundedAtCharacterBoundaries) {
  const std::string e_acute = "\xc3\xa9";  // two octets
  struct Case {
    const char* why;
    std::string host;
    std::string kept;
  } cases[] = {
      {"plain", "host-1", "host-1"},
      {"empty", "", ""},
      {"255 octets fit", std::string(255, 'h'), std::string(255, 'h')},
      {"longer is cut to 255", std::string(4000, 'h'), std::string(255, 'h')},
      {"a character across the bound is left out whole", std::string(254, 'h') + e_acute,
       std::string(254, 'h')},
      {"a character just inside stays", std::string(253, 'h') + e_acute + "x", std::string(253, 'h') + e_acute},
      {"octets that are not UTF-8 are kept for the display to escape", "h\xff\xfe\x01\n", "h\xff\xfe\x01\n"},
      {"a run of continuation octets moves the cut back by three at most",
       std::string(250, 'h') + std::string(10, '\x80'), std::string(250, 'h') + std::string(2, '\x80')},
  };
  for (const Case& c : cases) {
    // A fresh QoS for each case keeps one case's property from reaching the next.
    dds_qos_t* qos = dds_create_qos();
    dds_qset_prop(qos, "__Hostname", c.host.c_str());
    const DDS::ParticipantIdentity identity = identity_of(qos);
    dds_delete_qos(qos);
    EXPECT_EQ(std::string(identity.host_name), c.kept) << c.why;
  }
}

// Each source gets a different value, so a mix-up between two properties would show in the wrong
// field.
TEST(ParticipantIdentityTest, EveryItemComesFromItsOwnPropertyOrPolicy) {
  dds_qos_t* qos = dds_create_qos();
  // The entity name is a QoS policy and not a property, yet it is cut to the same 255 octets: 600
  // go in.
  dds_qset_entity_name(qos, std::string(600, 'n').c_str());
  dds_qset_prop(qos, "__Hostname", "h");
  dds_qset_prop(qos, "__ProcessName", "p");
  dds_qset_prop(qos, "__Pid", "4242");
  // The address list has a larger bound than the other texts: 3000 octets go in and 511 are kept.
  dds_qset_prop(qos, "__NetworkAddresses", std::string(3000, 'a').c_str());
  dds_qset_prop(qos, "__Unrelated", "u");
  const DDS::ParticipantIdentity identity = identity_of(qos);
  dds_delete_qos(qos);
  EXPECT_EQ(std::string(identity.entity_name), std::string(255, 'n'));
  EXPECT_STREQ(identity.host_name, "h");
  EXPECT_STREQ(identity.process_name, "p");
  EXPECT_EQ(identity.process_id, 4242u);
  EXPECT_EQ(std::string(identity.network_addresses), std::string(511, 'a'));
  // The vendor comes from the first two octets of the GUID, so no property can change it.
  EXPECT_EQ(identity.vendor_id[0], 0x01);
  EXPECT_EQ(identity.vendor_id[1], 0x10);

  // Nothing announced: every text empty, no process id; the vendor is the key's.
  for (dds_qos_t* nothing : {static_cast<dds_qos_t*>(nullptr), dds_create_qos()}) {
    // The loop covers both a null QoS and one with nothing set; the two must give the same empty
    // identity.
    const DDS::ParticipantIdentity empty = identity_of(nothing);
    EXPECT_STREQ(empty.entity_name, "");
    EXPECT_STREQ(empty.host_name, "");
    EXPECT_STREQ(empty.process_name, "");
    EXPECT_STREQ(empty.network_addresses, "");
    EXPECT_EQ(empty.process_id, 0u);
    EXPECT_EQ(empty.vendor_id[1], 0x10);
    dds_delete_qos(nothing);
  }
}

// Fast DDS 2.9 announces its host and process id under names of its own;
// Cyclone's own names win where both came.
TEST(ParticipantIdentityTest, FastDdsPhysicalDataGivesHostAndProcessId) {
  // The host is cut at the colon only when digits follow to the end: "vm:17164142299256324096"
  // becomes "vm", while "a:b" and "vm:" stay whole. A process text that is not a number, such as
  // "x", gives id 0 and leaves the host alone.
  const struct {
    const char* why;
    const char* cyclone_host;  // null: not announced
    const char* fastdds_host;
    const char* fastdds_process;
    const char* host;
    uint32_t process_id;
  } cases[] = {
      {"host id cut off", nullptr, "vm:17164142299256324096", "29996", "vm", 29996},
      {"no host id", nullptr, "vm", "x", "vm", 0},
      {"not digits after the colon: kept", nullptr, "a:b", "1", "a:b", 1},
      {"only a colon at the end: kept", nullptr, "vm:", "1", "vm:", 1},
      {"Cyclone's name first", "cyclone-host", "vm:1", "2", "cyclone-host", 7},
  };
  for (const auto& c : cases) {
    dds_qos_t* qos = dds_create_qos();
    // Both of Cyclone's properties are set together, so the last case has two rival values for
    // each field and expects "cyclone-host" over "vm" and 7 over 2.
    if (c.cyclone_host != nullptr) {
      dds_qset_prop(qos, "__Hostname", c.cyclone_host);
      dds_qset_prop(qos, "__Pid", "7");
    }
    dds_qset_prop(qos, "fastdds.physical_data.host", c.fastdds_host);
    dds_qset_prop(qos, "fastdds.physical_data.process", c.fastdds_process);
    const DDS::ParticipantIdentity identity = identity_of(qos);
    dds_delete_qos(qos);
    EXPECT_STREQ(identity.host_name, c.host) << c.why;
    EXPECT_EQ(identity.process_id, c.process_id) << c.why;
  }
}

// The whole text must be digits; signs, blanks and trailing letters give 0. The largest value kept
// is 4294967295, and one more gives 0 instead of wrapping. Leading zeros do not mean octal: "007"
// is 7. Since "0" also gives 0, a caller cannot tell it from an absent id.
TEST(ParticipantIdentityTest, AProcessIdIsDecimalDigitsThatFitOrNothing) {
  const struct {
    const char* text;
    uint32_t id;
  } cases[] = {{"1", 1},           {"4294967295", 4294967295u}, {"007", 7},  {"4294967296", 0},
               {"99999999999999999999999", 0}, {"-1", 0},   {"+1", 0},   {" 1", 0},
               {"1 ", 0},          {"12a", 0},                  {"", 0},     {"0", 0},
               {"0x10", 0}};
  for (const auto& c : cases) EXPECT_EQ(DDS::dcps::process_id_from_text(c.text), c.id) << '"' << c.text << '"';
  // A missing property, passed as null, ends in the same 0 as a malformed one.
  EXPECT_EQ(DDS::dcps::process_id_from_text(nullptr), 0u);
}

}  // namespace
