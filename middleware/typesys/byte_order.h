// Byte swapping for the XCDR encoder and decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace DDS {
namespace typesys {

inline uint8_t bswap(uint8_t v) { return v; }
inline uint16_t bswap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap(uint64_t v) { return __builtin_bswap64(v); }

template <bool Swap, typename T>
inline T to_order(T v) {
  return Swap ? bswap(v) : v;
}

// Reverses the octets of each of count values of size octets.
inline void swap_in_place(uint8_t* p, uint32_t size, uint32_t count) {
  switch (size) {
    case 2:
      for (uint32_t i = 0; i < count; ++i, p += 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        v = bswap(v);
        std::memcpy(p, &v, 2);
      }
      break;
    case 4:
      for (uint32_t i = 0; i < count; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = bswap(v);
        std::memcpy(p, &v, 4);
      }
      break;
    case 8:
      for (uint32_t i = 0; i < count; ++i, p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        v = bswap(v);
        std::memcpy(p, &v, 8);
      }
      break;
    default:
      break;
  }
}

}  // namespace typesys
}  // namespace DDS
