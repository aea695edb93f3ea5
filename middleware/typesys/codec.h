// The XCDR codec of a TypeSupport, for the rest of the middleware (the
// Cyclone sertype/serdata of dcps/, the monitoring feature). Plain C++ on
// (pointer, length); nothing here throws.
//
// Payloads: the 4-octet encapsulation header (identifier, big-endian; then
// two option octets whose low two bits count the padding at the end), the
// body, zero padding to a multiple of 4. Identifiers: CDR 00 00 / 00 01,
// CDR2 00 06 / 00 07, D_CDR2 00 08 / 00 09, PL_CDR2 00 0a / 00 0b (BE / LE).
// Bodies: XCDR1 for final records (and appendable ones, encoded plainly);
// XCDR2 with a DHEADER for appendable records and DHEADER + EMHEADERs for
// mutable ones (member ids are declaration indices; key members carry the
// must-understand flag). Mutable records in XCDR1 are parameter lists
// (PL_CDR 00 02 / 00 03): a 16-bit id and length per member (PID_EXTENDED
// 0x3f01 with 32-bit id and length when needed), each value aligned relative
// to its own start, ending with the sentinel 0x3f02.
//
// An array of arrays (nested '[' lines, or an alias of an array as an
// array's element) is one array of the innermost element, as idlc writes
// it: in XCDR2 a single DHEADER before all its elements when that element
// is not primitive, none per dimension.
//
// Null strings are encoded as empty strings, null sequence pointers as empty
// sequences. Encoding a string or sequence beyond its bound fails.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "middleware/dds_basic.h"
#include "middleware/type_support.h"

namespace DDS {
namespace typesys {

// XCDR version 1 or 2 for a representation id (XCDR_DATA_REPRESENTATION,
// XCDR2_DATA_REPRESENTATION); 0 for any other id.
uint32_t xcdr_version_of(int32_t representation_id);
// The version a writer uses by default: 2 when any record of the type is
// appendable or mutable, else 1.
uint32_t default_xcdr_version(const TypeSupport* ts);
// The encapsulation identifier of ts's payloads in that version and order.
uint16_t encapsulation_id(const TypeSupport* ts, uint32_t version, bool big_endian);

// Encodes sample into *out (resized to the payload's size).
ReturnCode_t encode(const TypeSupport* ts, const void* sample, uint32_t version, bool big_endian,
                    std::vector<uint8_t>* out);
// Encodes into a caller's buffer; RETCODE_OUT_OF_RESOURCES when cap is too
// small (nothing usable is left in buf then). *written gets the size.
ReturnCode_t encode_into(const TypeSupport* ts, const void* sample, uint32_t version, bool big_endian, uint8_t* buf,
                         size_t cap, size_t* written);
// The size encode would give (encodes into a per-thread scratch buffer).
ReturnCode_t encoded_size(const TypeSupport* ts, const void* sample, uint32_t version, size_t* size);

// Decodes a payload (header included) into sample, a sample of ts whose
// previous contents are released. On failure the sample is left empty
// (zeroed, owning nothing) and the result is RETCODE_ERROR, or
// RETCODE_OUT_OF_RESOURCES when memory ran out.
ReturnCode_t decode(const TypeSupport* ts, const uint8_t* data, size_t len, void* sample);
// Decodes a key-only payload (header, then the key fields as serialize_key
// writes them but in the header's byte order) into sample's key fields.
ReturnCode_t decode_key(const TypeSupport* ts, const uint8_t* data, size_t len, void* sample);

// The key: the key fields of sample (key members in declaration order;
// a record-typed key member contributes its own key members, or all its
// members when it has none), big-endian, in XCDR version `version`, without
// header. Empty for a keyless type.
ReturnCode_t serialize_key(const TypeSupport* ts, const void* sample, uint32_t version, std::vector<uint8_t>* out);
// Largest size of the serialized key in that version, or SIZE_MAX when a key
// field is unbounded; 0 for a keyless type.
size_t serialized_key_max_size(const TypeSupport* ts, uint32_t version);
// The 16-octet key hash: the serialized key zero-padded when it fits in 16
// octets, else its MD5; MD5 always when force_md5 (RTPS asks for that when
// serialized_key_max_size exceeds 16). All zero for a keyless type.
ReturnCode_t key_hash(const TypeSupport* ts, const void* sample, uint32_t version, bool force_md5, uint8_t out[16]);
// Whether two samples have the same key (always true for a keyless type).
bool keys_equal(const TypeSupport* ts, const void* a, const void* b);

// Deep equality of two samples (null string = "", null sequence = empty).
bool samples_equal(const TypeSupport* ts, const void* a, const void* b);

// A digest of the type's full structure (names, kinds, bounds, keys,
// extensibility, enumerators): two types with the same name but a different
// layout have different fingerprints. All zero for an unfinished support.
std::array<uint8_t, 16> type_fingerprint(const TypeSupport* ts);

// The metastring of the type: the metadata lines of the type and then of each
// type it uses (each once), joined by newlines. Empty when unfinished.
std::string metastring_of(const TypeSupport* ts);

}  // namespace typesys
}  // namespace DDS
