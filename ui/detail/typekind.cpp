// Names of the XTypes type kinds.
#include "ui/detail/detail_info.h"

// Maps a type kind to a printable name by its low byte, so higher bits have no effect: 0x151 is
// masked to 0x51 and gives "TK_STRUCTURE". The result is a string literal, which the caller must
// not free or modify.
const char* typekind_to_str(uint32_t kind) {
  switch (kind & 0xffu) {
    case 0x00: return "TK_NONE";
    case 0x01: return "TK_BOOLEAN";
    case 0x02: return "TK_BYTE";
    case 0x03: return "TK_INT16";
    case 0x04: return "TK_INT32";
    case 0x05: return "TK_INT64";
    case 0x06: return "TK_UINT16";
    case 0x07: return "TK_UINT32";
    case 0x08: return "TK_UINT64";
    case 0x09: return "TK_FLOAT32";
    case 0x0A: return "TK_FLOAT64";
    case 0x0B: return "TK_FLOAT128";
    case 0x0C: return "TK_INT8";
    case 0x0D: return "TK_UINT8";
    case 0x10: return "TK_CHAR8";
    case 0x11: return "TK_CHAR16";
    case 0x20: return "TK_STRING8";
    case 0x21: return "TK_STRING16";
    case 0x30: return "TK_ALIAS";
    case 0x40: return "TK_ENUM";
    case 0x41: return "TK_BITMASK";
    case 0x50: return "TK_ANNOTATION";
    case 0x51: return "TK_STRUCTURE";
    case 0x52: return "TK_UNION";
    case 0x53: return "TK_BITSET";
    case 0x60: return "TK_SEQUENCE";
    case 0x61: return "TK_ARRAY";
    case 0x62: return "TK_MAP";
    // Gaps in the numbering, such as 0x0E, end here, so the result is never null.
    default: return "Unknown";
  }
}
