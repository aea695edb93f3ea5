#include "monitor/shared_sequences.h"

#include <cstdlib>
#include <cstring>

#include "monitor/entity_key_hash.h"

namespace {

// As the type support releases a sequence of plain elements.
void release(DDS::UntypedSequence* sequence) {
  std::free(sequence->buffer);
  std::free(sequence);
}

}  // namespace

size_t SharedSequences::Hash::operator()(const DDS::UntypedSequence* sequence) const {
  const auto* octets = static_cast<const uint8_t*>(sequence->buffer);
  if (octets == nullptr || sequence->length == 0) return 0;
  return octets_hash(octets, static_cast<size_t>(sequence->length) * element_size);
}

bool SharedSequences::Equal::operator()(const DDS::UntypedSequence* a, const DDS::UntypedSequence* b) const {
  if (a->length != b->length) return false;
  if (a->length == 0) return true;
  if (a->buffer == nullptr || b->buffer == nullptr) return a->buffer == b->buffer;
  return std::memcmp(a->buffer, b->buffer, static_cast<size_t>(a->length) * element_size) == 0;
}

SharedSequences::~SharedSequences() {
  for (auto& [sequence, uses] : sequences_) release(sequence);
}

void SharedSequences::share_untyped(DDS::UntypedSequence** member) {
  DDS::UntypedSequence* own = *member;
  if (own == nullptr || (own->length != 0 && own->buffer == nullptr)) return;  // not one to compare
  auto found = sequences_.find(own);
  if (found != sequences_.end()) {
    if (found->first == own) return;  // shared already
    ++found->second;
    *member = found->first;
    release(own);
    return;
  }
  try {
    sequences_.emplace(own, 1u);  // taken over as it is
  } catch (...) {  // no memory for the entry: the description keeps its own
  }
}

void SharedSequences::unshare_untyped(DDS::UntypedSequence** member) {
  DDS::UntypedSequence* sequence = *member;
  if (sequence == nullptr || (sequence->length != 0 && sequence->buffer == nullptr)) return;
  auto found = sequences_.find(sequence);
  if (found == sequences_.end() || found->first != sequence) return;  // the description's own
  *member = nullptr;
  if (--found->second != 0) return;
  sequences_.erase(found);
  release(sequence);
}
