// Sequences of plain elements that many stored descriptions have in common
// (a QoS's data representations: nearly every endpoint of a domain lists
// the same one or two), kept once, as SharedTexts keeps texts. Each stored
// description would otherwise hold a sequence object and an element buffer
// of its own, two small allocations.
//
// A shared sequence is the sequence object a type support allocated for one
// description (its buffer malloc'd, types/sequence.h), taken over by the
// pool and released by it, buffer then object, with its last use. share()
// gives a description's sequence member the shared sequence of equal
// elements (releasing the one it had); unshare() hands it back before the
// description is released through its type support, so that free_sample
// frees exactly what it allocated. A member that is not the shared sequence
// is left as it is, its own. Guarded by the monitor's description_lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "monitor/shared_pool.h"

#include "types/sequence.h"

class SharedSequences {
 public:
  // element_size: the octets of one element of every sequence shared here.
  explicit SharedSequences(size_t element_size) : sequences_(Hash{element_size}, Equal{element_size}) {}

  // Replaces *member (owned by its description, or null) with the shared
  // sequence of its elements.
  template <typename T>
  void share(DDS::Sequence<T>** member) {
    static_assert(sizeof(DDS::Sequence<T>) == sizeof(DDS::UntypedSequence), "one layout for every sequence");
    share_untyped(reinterpret_cast<DDS::UntypedSequence**>(member));
  }
  // Drops the description's use of *member and sets it to null when it is
  // the shared sequence; otherwise leaves it.
  template <typename T>
  void unshare(DDS::Sequence<T>** member) {
    unshare_untyped(reinterpret_cast<DDS::UntypedSequence**>(member));
  }
  // Distinct sequences kept.
  size_t size() const { return sequences_.size(); }

 private:
  struct Hash {
    size_t element_size;
    size_t operator()(const DDS::UntypedSequence* sequence) const noexcept;  // no hash kept beside each
  };
  struct Equal {
    size_t element_size;
    bool operator()(const DDS::UntypedSequence* a, const DDS::UntypedSequence* b) const;
  };
  // Null, or elements without a buffer: not one to compare.
  static bool comparable(const DDS::UntypedSequence* sequence) {
    return sequence != nullptr && (sequence->length == 0 || sequence->buffer != nullptr);
  }
  void share_untyped(DDS::UntypedSequence** member) {
    if (comparable(*member)) sequences_.share(member);
  }
  void unshare_untyped(DDS::UntypedSequence** member) {
    if (comparable(*member)) sequences_.unshare(member);
  }
  // As the type support releases a sequence of plain elements.
  static void release(DDS::UntypedSequence* sequence);

  // Each shared sequence found by its elements.
  SharedPool<DDS::UntypedSequence*, Hash, Equal, &SharedSequences::release> sequences_;
};
