// Entity keys: the 16-octet DDS::EntityKey_t of a participant, data writer or
// data reader, with the hash, equality and ordering the registry maps use
// (exported from the executable under these C names, so that shared
// libraries loaded into the process find them) and the 35-character text
// form of the entity tree's key column.
//
// Octets 0 to 11 are shared by a participant and its writers and readers;
// octet 12, the kind byte, tells the kind.
#pragma once
#include <cstdint>

#include "types/monitoring_types.h"

extern "C" {
// The sum of the 16 octets as unsigned values (0 ... 4080).
uint64_t entity_key_hash(const void* key);
// True when all 16 octets are equal.
bool entity_key_equals(const void* a, const void* b);
// At the first differing octet (from octet 0): -1 when a's octet is the
// greater, +1 when b's is; 0 when equal. The reverse of a byte comparison.
int entity_key_compare(const void* a, const void* b);
}

// Characters of the text form, without the terminator.
constexpr int ENTITY_KEY_TEXT_LENGTH = 35;

// "00010203 04050607 08090a0b 0c0d0e0f": four groups of four octets in
// lower-case hex. The text lies in one static buffer that the next call
// overwrites; callers copy it before calling again (GTK thread only).
const char* entity_key_tostr(const DDS::EntityKey_t* key);
// The same into a caller's buffer of at least ENTITY_KEY_TEXT_LENGTH + 1
// characters; safe on any thread.
void entity_key_format(const DDS::EntityKey_t* key, char* text);
// The reverse of entity_key_tostr: octet i is read as two hex digits at
// character 2*i + i/4. An octet whose characters are not two hex digits, or
// lie beyond the end of a shorter text, keeps its previous value, so callers
// clear the key first. Never reads past the text's terminator.
void entity_key_fromstr(DDS::EntityKey_t* key, const char* text);

// Characters of the RTPS GUID text, without the terminator.
constexpr int ENTITY_GUID_TEXT_LENGTH = 35;
// The entity's RTPS GUID as other DDS tools print it: the 12-octet prefix in
// three groups, then the entity id as it goes on the wire (entity key, then
// kind), dot-separated: "01108326.7a913bee.43464c8b.00000203". A
// participant's key (octets 12 to 15 zero) gives its entity id 000001c1.
// Into a caller's buffer of at least ENTITY_GUID_TEXT_LENGTH + 1 characters.
void entity_key_guid_format(const DDS::EntityKey_t* key, char* text);

// Kinds told by the kind byte (octet 12).
enum class EntityKind : uint8_t { none, participant, writer, reader };
constexpr int ENTITY_KEY_KIND_OCTET = 12;
// Number of octets shared by a participant and its entities.
constexpr int ENTITY_KEY_PREFIX_LENGTH = 12;

EntityKind entity_key_kind(const DDS::EntityKey_t* key);
// One of the middleware's own built-in entities (kind byte masked with 0xc0
// gives 0xc0).
bool entity_key_is_builtin(const DDS::EntityKey_t* key);
// True when the two keys share octets 0 to 11 (same participant).
bool entity_key_same_prefix(const DDS::EntityKey_t* a, const DDS::EntityKey_t* b);
// Octets 4*group ... 4*group+3 in memory order as one number, so that "%08x"
// prints them as they lie in the key (group 0 ... 3), whatever the machine's
// byte order.
uint32_t entity_key_group(const DDS::EntityKey_t* key, int group);
