// entity_key_fromstr on arbitrary text, checked against its contract (a
// "%2hhx" conversion at character 2*i + i/4 for octet i): an octet whose two
// characters are hex digits takes their value; one whose first character
// cannot begin a hex number (not a digit, blank or sign), or lies at or past
// the terminator, keeps its previous value. The formatted text of any key
// reads back as that key.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/entity_key.h"

namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t previous = data[0];  // what every octet holds before
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  DDS::EntityKey_t key;
  memset(key.value, previous, sizeof key.value);
  entity_key_fromstr(&key, text.c_str());

  const size_t length = strlen(text.c_str());
  for (int i = 0; i < 16; ++i) {
    const size_t at = static_cast<size_t>(2 * i + i / 4);
    if (at >= length) {
      if (key.value[i] != previous) abort();
      continue;
    }
    const char first = text[at];
    const int high = digit(first);
    const int low = at + 1 < length ? digit(text[at + 1]) : -1;
    if (high >= 0 && low >= 0 && key.value[i] != high * 16 + low) abort();
    const bool may_begin = high >= 0 || isspace(static_cast<unsigned char>(first)) || first == '+' || first == '-';
    if (!may_begin && key.value[i] != previous) abort();
  }

  char formatted[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&key, formatted);
  if (strlen(formatted) != ENTITY_KEY_TEXT_LENGTH) abort();
  DDS::EntityKey_t back;
  memset(back.value, previous ^ 0xff, sizeof back.value);
  entity_key_fromstr(&back, formatted);
  if (memcmp(back.value, key.value, sizeof key.value) != 0) abort();
  return 0;
}
