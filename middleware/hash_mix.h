// The 64-bit finaliser of splitmix64: every input bit moves about half the
// output bits, so keys that differ in a few octets spread over a table's
// buckets, low bits and high bits alike.
#pragma once
#include <cstdint>

namespace DDS {

inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace DDS
