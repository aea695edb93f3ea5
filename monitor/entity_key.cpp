/*
 * Hashes, compares and classifies 16-octet entity keys and converts them to and from text. Apart
 * from the static buffer of entity_key_tostr the functions share no changing state, and only
 * entity_key_fromstr alters a key. The three extern "C" functions take untyped pointers that must
 * lead to an EntityKey_t, and they agree with each other: equal keys have equal hashes and compare
 * as 0.
 */
#include "monitor/entity_key.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kOctets = 16;
constexpr char kHex[] = "0123456789abcdef";

const uint8_t* octets(const void* key) { return static_cast<const DDS::EntityKey_t*>(key)->value; }

uint8_t kind_byte(const DDS::EntityKey_t* key) { return key->value[ENTITY_KEY_KIND_OCTET]; }

}  // namespace

extern "C" uint64_t entity_key_hash(const void* key) {
  const uint8_t* k = octets(key);
  uint64_t sum = 0;
  // The order of the octets does not affect the sum, so different keys can collide and
  // entity_key_equals has to tell them apart.
  for (int i = 0; i < kOctets; ++i) sum += k[i];
  return sum;
}

extern "C" bool entity_key_equals(const void* a, const void* b) { return memcmp(octets(a), octets(b), kOctets) == 0; }

extern "C" int entity_key_compare(const void* a, const void* b) {
  const uint8_t* x = octets(a);
  const uint8_t* y = octets(b);
  for (int i = 0; i < kOctets; ++i) {
    // With 05 against 03 at the first difference the result is -1, so sorting by this puts greater
    // keys first.
    if (x[i] > y[i]) return -1;
    if (x[i] < y[i]) return 1;
  }
  return 0;
}

void entity_key_format(const DDS::EntityKey_t* key, char* text) {
  // "%02x" per octet, a blank after every fourth but the last, written by
  // hand: the comparison of the entity rows formats two keys per pair.
  char* out = text;
  for (int i = 0; i < kOctets; ++i) {
    if (i > 0 && i % 4 == 0) *out++ = ' ';
    *out++ = kHex[key->value[i] >> 4];
    *out++ = kHex[key->value[i] & 0x0f];
  }
  *out = '\0';
}

void entity_key_guid_format(const DDS::EntityKey_t* key, char* text) {
  static const uint8_t kParticipantId[4] = {0x00, 0x00, 0x01, 0xc1};
  uint8_t guid[16];
  memcpy(guid, key->value, ENTITY_KEY_PREFIX_LENGTH);
  const bool participant = key->value[12] == 0 && key->value[13] == 0 && key->value[14] == 0 && key->value[15] == 0;
  // The entity id is octets 12 to 15 read backwards: 03 02 00 00 becomes 00 00 02 03.
  for (int i = 0; i < 4; ++i) guid[12 + i] = participant ? kParticipantId[i] : key->value[15 - i];
  char* out = text;
  for (int i = 0; i < kOctets; ++i) {
    if (i > 0 && i % 4 == 0) *out++ = '.';
    *out++ = kHex[guid[i] >> 4];
    *out++ = kHex[guid[i] & 0x0f];
  }
  *out = '\0';
}

const char* entity_key_tostr(const DDS::EntityKey_t* key) {
  static char text[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(key, text);
  return text;
}

void entity_key_fromstr(DDS::EntityKey_t* key, const char* text) {
  if (key == nullptr || text == nullptr) return;
  const size_t length = strnlen(text, ENTITY_KEY_TEXT_LENGTH + 1);
  for (int i = 0; i < kOctets; ++i) {
    // Two digits for each earlier octet and a blank for each full group: octet 4 starts at
    // character 9, octet 15 at 33.
    const size_t position = static_cast<size_t>(2 * i + i / 4);
    if (position >= length) break;  // the text ends before this octet
    unsigned char octet = 0;
    if (sscanf(text + position, "%2hhx", &octet) == 1) key->value[i] = octet;
  }
}

EntityKind entity_key_kind(const DDS::EntityKey_t* key) {
  const uint8_t kind = kind_byte(key);
  if (kind == 0x00) return EntityKind::participant;
  // The mask drops the lowest bit and the upper four, so 0x02, 0x03 and 0xc2 are all writers. The
  // participant test takes the whole byte, so 0xc1 is none.
  if ((kind & 0x0e) == 0x02) return EntityKind::writer;
  if ((kind & 0x0f) == 0x04 || (kind & 0x0f) == 0x07) return EntityKind::reader;
  return EntityKind::none;
}

bool entity_key_is_builtin(const DDS::EntityKey_t* key) { return (kind_byte(key) & 0xc0) == 0xc0; }

bool entity_key_same_prefix(const DDS::EntityKey_t* a, const DDS::EntityKey_t* b) {
  return memcmp(a->value, b->value, ENTITY_KEY_PREFIX_LENGTH) == 0;
}

uint32_t entity_key_group(const DDS::EntityKey_t* key, int group) {
  const uint8_t* k = key->value + 4 * group;
  // Each octet is widened before its shift, since 0x80 or more shifted by 24 would overflow an
  // int. Octets 01 10 83 26 give 0x01108326.
  return static_cast<uint32_t>(k[0]) << 24 | static_cast<uint32_t>(k[1]) << 16 | static_cast<uint32_t>(k[2]) << 8 |
         static_cast<uint32_t>(k[3]);
}
