/*
 * Hashes, compares and frees the sequences the pool shares, going by the octets of their elements
 * rather than by address.
 */
#include "monitor/shared_sequences.h"

#include <cstdlib>
#include <cstring>

#include "monitor/entity_key_hash.h"

void SharedSequences::release(DDS::UntypedSequence* sequence) {
  // The buffer goes first, since its pointer is read from the object.
  std::free(sequence->buffer);
  std::free(sequence);
}

size_t SharedSequences::Hash::operator()(const DDS::UntypedSequence* sequence) const noexcept {
  const auto* octets = static_cast<const uint8_t*>(sequence->buffer);
  // Equal treats two empty sequences as the same whatever their buffers, so their hashes must
  // agree too.
  if (octets == nullptr || sequence->length == 0) return 0;
  return octets_hash(octets, static_cast<size_t>(sequence->length) * element_size);
}

bool SharedSequences::Equal::operator()(const DDS::UntypedSequence* a, const DDS::UntypedSequence* b) const {
  if (a->length != b->length) return false;
  if (a->length == 0) return true;
  if (a->buffer == nullptr || b->buffer == nullptr) return a->buffer == b->buffer;
  return std::memcmp(a->buffer, b->buffer, static_cast<size_t>(a->length) * element_size) == 0;
}
