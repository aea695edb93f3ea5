// The sequence object behind every sequence member of the monitoring types.
//
// A record's sequence member is one pointer to a Sequence<T> that the sample
// owns. The object holds `length` elements in use in `buffer`, which has room
// for `maximum` elements (allocated with malloc; null when `maximum` is 0).
// The type's bound is not stored: it lives in the type's metadata. A null
// member pointer reads as an empty sequence. All Sequence<T> share one layout,
// so the type machinery handles them through Sequence<void>.
#pragma once
#include <cstdint>

namespace DDS {

template <typename T>
struct Sequence {
  uint32_t length;
  uint32_t maximum;
  T* buffer;
};

using UntypedSequence = Sequence<void>;

}  // namespace DDS
