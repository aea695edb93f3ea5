/*
 * Hashes and compares texts by their characters up to the terminating null, so separate copies of
 * one text meet in one pool entry.
 */
#include "monitor/shared_texts.h"

#include <cstdlib>
#include <cstring>

#include "monitor/entity_key_hash.h"

size_t SharedTexts::TextHash::operator()(const char* text) const noexcept {
  return octets_hash(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

bool SharedTexts::TextEqual::operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }

void SharedTexts::release(char* text) { std::free(text); }
