// Entity keys: text form both ways, hash, equality, ordering, kind byte.
#include <gtest/gtest.h>

#include <cstring>

#include "monitor/entity_key.h"

namespace {

// Pins the text form, hash, equality, ordering and kind rules of 16-octet entity keys. Two helpers
// supply the input: counting_key gives octet i the value i, so a swapped or shifted octet shows up
// in the result, while filled gives a uniform background against which a changed or untouched
// octet stands out. The text tests format keys and read them back, and the later ones compare keys
// that differ in chosen octets. Where a table case has a reason, a failure prints it.
DDS::EntityKey_t counting_key() {
  DDS::EntityKey_t key;
  for (int i = 0; i < 16; ++i) key.value[i] = static_cast<uint8_t>(i);
  return key;
}

DDS::EntityKey_t filled(uint8_t octet) {
  DDS::EntityKey_t key;
  memset(key.value, octet, sizeof key.value);
  return key;
}

TEST(EntityKeyText, FormatsFourGroupsOfLowerCaseHex) {
  const DDS::EntityKey_t key = counting_key();
  EXPECT_STREQ(entity_key_tostr(&key), "00010203 04050607 08090a0b 0c0d0e0f");
  const DDS::EntityKey_t high = filled(0xab);
  EXPECT_STREQ(entity_key_tostr(&high), "abababab abababab abababab abababab");
  // Four groups of eight digits and three blanks make 35 characters. The constant leaves out the
  // terminator, so buffers are declared one longer.
  EXPECT_EQ(strlen(entity_key_tostr(&high)), static_cast<size_t>(ENTITY_KEY_TEXT_LENGTH));
}

TEST(EntityKeyText, ReadsBackWhatItWrote) {
  const DDS::EntityKey_t key = counting_key();
  // Starts from zero so that octets 1 to 15, which are nonzero in the key, match only if they were
  // really read.
  DDS::EntityKey_t back = filled(0);
  entity_key_fromstr(&back, entity_key_tostr(&key));
  EXPECT_EQ(memcmp(back.value, key.value, 16), 0);

  // Octet 4 lies at character 9 and octet 15 at character 33 (blanks skipped).
  char text[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&key, text);
  // Octet i starts at character 2 * i + i / 4, here 8 + 1 = 9. Only the high digit changes, so 04
  // becomes f4.
  text[9] = 'f';
  text[33] = 'e';
  entity_key_fromstr(&back, text);
  EXPECT_EQ(back.value[4], 0xf4);
  EXPECT_EQ(back.value[15], 0xef);
  EXPECT_EQ(back.value[3], 0x03);
}

TEST(EntityKeyText, OctetsItCannotReadKeepTheirValue) {
  struct Case {
    const char* text;
    const char* expected;  // tostr of the key after reading into all-0xaa
    const char* why;
  };
  // An unreadable octet is skipped without moving those after it: "zz0b" leaves octet 0 at 0xaa
  // and still puts 0x0b into octet 1.
  const Case cases[] = {
      {"", "aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa", "empty text reads nothing"},
      {"0a0b0c0d 0e", "0a0b0c0d 0eaaaaaa aaaaaaaa aaaaaaaa", "short text reads up to its end"},
      {"zz0b0c0d 0e0f1011 12131415 16171819", "aa0b0c0d 0e0f1011 12131415 16171819", "non-hex octet kept"},
      {"00010203 04050607 08090a0b 0c0d0e0f", "00010203 04050607 08090a0b 0c0d0e0f", "full text"},
  };
  for (const Case& c : cases) {
    DDS::EntityKey_t key = filled(0xaa);
    entity_key_fromstr(&key, c.text);
    EXPECT_STREQ(entity_key_tostr(&key), c.expected) << c.why;
  }
}

TEST(EntityKeyText, NeverReadsPastTheTerminator) {
  // Hex digits after the terminator belong to someone else's memory.
  char buffer[48];
  // Readable digits fill the rest of the buffer, so a reader that ran on would put 0xff into octet
  // 2, where the test expects the old 0xaa.
  memset(buffer, 'f', sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  memcpy(buffer, "0102", 5);  // "0102" and its terminator, then "fff..."
  DDS::EntityKey_t key = filled(0xaa);
  entity_key_fromstr(&key, buffer);
  EXPECT_STREQ(entity_key_tostr(&key), "0102aaaa aaaaaaaa aaaaaaaa aaaaaaaa");
}

TEST(EntityKeyText, GuidTextIsThePrefixThenTheEntityIdAsOnTheWire) {
  // The prefix prints in memory order but the last four octets print reversed: 03 02 00 00 becomes
  // 00000203. Four zero octets are the exception and print as 000001c1.
  const struct {
    uint8_t last[4];  // octets 12 .. 15 of the key
    const char* guid;
    const char* why;
  } cases[] = {
      {{0x03, 0x02, 0x00, 0x00}, "01108326.7a913bee.43464c8b.00000203", "keyless user writer 2"},
      {{0x07, 0x01, 0x02, 0x03}, "01108326.7a913bee.43464c8b.03020107", "the entity key reversed back"},
      {{0xc2, 0x00, 0x01, 0x00}, "01108326.7a913bee.43464c8b.000100c2", "built-in writer"},
      {{0x00, 0x00, 0x00, 0x00}, "01108326.7a913bee.43464c8b.000001c1", "a participant's entity id"},
  };
  for (const auto& c : cases) {
    DDS::EntityKey_t key{};
    const uint8_t prefix[12] = {0x01, 0x10, 0x83, 0x26, 0x7a, 0x91, 0x3b, 0xee, 0x43, 0x46, 0x4c, 0x8b};
    memcpy(key.value, prefix, 12);
    memcpy(key.value + 12, c.last, 4);
    char text[ENTITY_GUID_TEXT_LENGTH + 1];
    entity_key_guid_format(&key, text);
    EXPECT_STREQ(text, c.guid) << c.why;
  }
}

TEST(EntityKeyOrder, HashIsTheByteSum) {
  const DDS::EntityKey_t zero = filled(0), ones = filled(0xff), counting = counting_key();
  EXPECT_EQ(entity_key_hash(&zero), 0u);
  // 16 * 255 = 4080, which would wrap to 240 if the sum were kept in one octet. The counting key
  // gives 0 + 1 + ... + 15 = 120.
  EXPECT_EQ(entity_key_hash(&ones), 4080u);
  EXPECT_EQ(entity_key_hash(&counting), 120u);
}

// The sign is the opposite of memcmp: the result is 1 when b is the greater key, so sorting with
// it puts greater keys first.
TEST(EntityKeyOrder, CompareIsTheReverseOfAByteComparison) {
  struct Case {
    int octet;       // octet of b raised by one
    int earlier;     // octet of b lowered by one (-1: none)
    int expected;    // compare(a, b)
    const char* why;
  };
  const Case cases[] = {
      {0, -1, 1, "b greater at octet 0"},
      {15, -1, 1, "b greater at the last octet"},
      {5, 2, -1, "a greater at the first differing octet decides"},
  };
  for (const Case& c : cases) {
    const DDS::EntityKey_t a = filled(0x40);
    DDS::EntityKey_t b = a;
    b.value[c.octet] = 0x41;
    // In the third case b is lower at octet 2 and higher at octet 5. Octet 2 comes first, so a is
    // the greater key and the result is -1.
    if (c.earlier >= 0) b.value[c.earlier] = 0x3f;
    EXPECT_EQ(entity_key_compare(&a, &b), c.expected) << c.why;
    EXPECT_EQ(entity_key_compare(&b, &a), -c.expected) << c.why;
    EXPECT_FALSE(entity_key_equals(&a, &b)) << c.why;
  }
  const DDS::EntityKey_t a = counting_key(), b = counting_key();
  EXPECT_EQ(entity_key_compare(&a, &b), 0);
  EXPECT_TRUE(entity_key_equals(&a, &b));
  // Octets compare as unsigned values.
  DDS::EntityKey_t low = filled(0x7f), high = filled(0x7f);
  // As signed values 0x80 would be -128 and rank below 0x7f, turning the expected -1 into 1.
  high.value[0] = 0x80;
  EXPECT_EQ(entity_key_compare(&high, &low), -1);
}

TEST(EntityKeyKind, KindByteTellsTheKind) {
  struct Case {
    uint8_t kind_byte;
    EntityKind kind;
    bool builtin;
  };
  // Kind and built-in flag are judged separately. 0x42 is a writer but not built-in, because only
  // 0xc0 with both bits set counts; 0xc1 is built-in yet of no known kind. 0x00 means participant,
  // but 0xc0 does not.
  const Case cases[] = {
      {0x00, EntityKind::participant, false}, {0x02, EntityKind::writer, false}, {0x03, EntityKind::writer, false},
      {0x42, EntityKind::writer, false},      {0xc2, EntityKind::writer, true},  {0xc3, EntityKind::writer, true},
      {0x04, EntityKind::reader, false},      {0x07, EntityKind::reader, false}, {0xc4, EntityKind::reader, true},
      {0xc7, EntityKind::reader, true},       {0x01, EntityKind::none, false},   {0x08, EntityKind::none, false},
      {0xc1, EntityKind::none, true},         {0xc0, EntityKind::none, true},    {0x0c, EntityKind::none, false},
  };
  for (const Case& c : cases) {
    DDS::EntityKey_t key = filled(0x11);
    key.value[12] = c.kind_byte;
    EXPECT_EQ(entity_key_kind(&key), c.kind) << std::hex << int(c.kind_byte);
    EXPECT_EQ(entity_key_is_builtin(&key), c.builtin) << std::hex << int(c.kind_byte);
  }
}

TEST(EntityKeyKind, PrefixIsTheFirstTwelveOctets) {
  DDS::EntityKey_t participant = counting_key(), writer = counting_key();
  participant.value[12] = participant.value[13] = 0;
  writer.value[12] = 0x02;
  EXPECT_TRUE(entity_key_same_prefix(&participant, &writer));
  // Flips a bit in the last octet of the prefix, so a comparison that stopped one octet early
  // would still report a match.
  writer.value[11] ^= 1;
  EXPECT_FALSE(entity_key_same_prefix(&participant, &writer));
}

TEST(EntityKeyKind, GroupsPrintOctetsInMemoryOrder) {
  const DDS::EntityKey_t key = counting_key();
  char text[64];
  // %08x prints the most significant digits first, so a group must hold its first octet on top:
  // 0x00010203 for group 0. A plain little-endian load would print 03020100.
  snprintf(text, sizeof text, "%08x %08x %08x %08x", entity_key_group(&key, 0), entity_key_group(&key, 1),
           entity_key_group(&key, 2), entity_key_group(&key, 3));
  EXPECT_STREQ(text, entity_key_tostr(&key));
}

}  // namespace
