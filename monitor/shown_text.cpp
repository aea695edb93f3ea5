/*
 * Walks the input one UTF-8 sequence at a time and either copies it whole or writes a four-byte
 * escape for a single byte. The append functions share one loop and differ only in how the length
 * is found, the byte budget and whether a backslash is escaped. The plain check applies the same
 * sequence test without building output.
 */
#include "monitor/shown_text.h"

#include <cstdint>
#include <cstring>

namespace {

// Length of the well-formed UTF-8 sequence at `p`, of at most `n` bytes, or
// 0 when the byte there does not start one. Follows the table of
// well-formed sequences of the Unicode standard (no overlongs, no
// surrogates, nothing above U+10FFFF).
size_t sequence_length(const unsigned char* p, size_t n) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (b0 >= 0xc2 && b0 <= 0xdf) return cont(1) ? 2 : 0;
  if (b0 >= 0xe0 && b0 <= 0xef) {
    // The second byte carries the range limits: e0 80 would be overlong, and ed a0 would start a
    // surrogate.
    unsigned char lo = b0 == 0xe0 ? 0xa0 : 0x80;
    unsigned char hi = b0 == 0xed ? 0x9f : 0xbf;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    unsigned char lo = b0 == 0xf0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xf4 ? 0x8f : 0xbf;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

void append_escaped(std::string& out, const char* text, size_t length, size_t max_bytes, bool escape_backslash) {
  if (text == nullptr) return;
  static const char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  size_t budget = max_bytes;
  while (p < end) {
    // Zero marks a byte to escape. A sequence cut off by the end also gives zero, so its bytes are
    // escaped one by one.
    size_t n = escape_backslash && *p == '\\' ? 0 : sequence_length(p, static_cast<size_t>(end - p));
    size_t need = n == 0 ? 4 : n;
    // Stops instead of trying later, shorter characters, so the output stays a prefix: with 5
    // bytes allowed, "ab" and then 0xff gives just "ab".
    if (need > budget) break;
    if (n == 0) {
      char escape[4] = {'\\', 'x', kHex[*p >> 4], kHex[*p & 0x0f]};
      out.append(escape, 4);
      p += 1;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
    budget -= need;
  }
}

size_t length_of(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

}  // namespace

void shown_text_append(std::string& out, const char* text, size_t max_bytes) {
  append_escaped(out, text, length_of(text), max_bytes, true);
}

void shown_text_append_n(std::string& out, const char* text, size_t length) {
  append_escaped(out, text, length, static_cast<size_t>(-1), true);
}

void shown_text_append_rendering(std::string& out, const char* text, size_t max_bytes) {
  append_escaped(out, text, length_of(text), max_bytes, false);
}

std::string shown_text(const char* text, size_t max_bytes) {
  std::string out;
  shown_text_append(out, text, max_bytes);
  return out;
}

bool shown_text_is_plain(const char* text) {
  if (text == nullptr) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    // The bound of 4 cannot read past the terminator: a NUL is no continuation byte, and the
    // checks stop at the first failure.
    size_t n = *p == '\\' ? 0 : sequence_length(p, 4);
    if (n == 0) return false;
    p += n;
  }
  return true;
}
