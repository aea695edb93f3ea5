#include "monitor/shared_texts.h"

#include <cstdlib>
#include <cstring>

#include "monitor/entity_key_hash.h"

namespace {

// A block's use count lies right before its text.
using UseCount = uint32_t;

UseCount* use_count_of(char* text) { return reinterpret_cast<UseCount*>(text - sizeof(UseCount)); }

void release_block(char* text) { std::free(text - sizeof(UseCount)); }

}  // namespace

size_t SharedTexts::TextHash::operator()(const char* text) const {
  return octets_hash(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

bool SharedTexts::TextEqual::operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }

SharedTexts::~SharedTexts() {
  for (char* text : texts_) release_block(text);
}

void SharedTexts::share(char** member) {
  char* own = *member;
  if (own == nullptr) return;
  auto found = texts_.find(own);
  if (found != texts_.end()) {
    if (*found == own) return;  // shared already
    ++*use_count_of(*found);
    *member = *found;
    std::free(own);
    return;
  }
  const size_t length = std::strlen(own);
  auto* block = static_cast<char*>(std::malloc(sizeof(UseCount) + length + 1));
  if (block == nullptr) return;
  char* text = block + sizeof(UseCount);
  std::memcpy(text, own, length + 1);
  const UseCount one = 1;
  std::memcpy(block, &one, sizeof one);
  try {
    texts_.insert(text);
  } catch (...) {  // no memory for the entry: the description keeps its own
    std::free(block);
    return;
  }
  *member = text;
  std::free(own);
}

void SharedTexts::unshare(char** member) {
  char* text = *member;
  if (text == nullptr) return;
  auto found = texts_.find(text);
  if (found == texts_.end() || *found != text) return;  // the description's own
  *member = nullptr;
  if (--*use_count_of(text) != 0) return;
  texts_.erase(found);
  release_block(text);
}
