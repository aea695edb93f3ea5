// Operations on samples laid out as a TypeNode describes (type_graph.h):
// allocation, deep release, deep copy and deep comparison.
//
// Absent values: a null string reads as the empty string and a null
// sequence pointer as an empty sequence, everywhere (encode, copy, compare,
// dump). A sequence object's buffer is malloc'd and owned by the object.
#pragma once
#include <cstddef>

#include "middleware/typesys/type_graph.h"

namespace DDS {
namespace typesys {

// A zeroed sample whose sequence members hold empty sequence objects;
// release with free_sample. Null when out of memory.
void* alloc_sample(const TypeNode* type);
// Releases what the sample owns and the sample itself. Safe with null.
void free_sample(const TypeNode* type, void* sample);
// Releases what the value at addr owns, not the value itself; the value is
// left zeroed (null strings and sequences).
void release_value(const TypeNode* type, void* addr);
// Deep copy of src into dst, which owns nothing yet (zeroed). False when
// out of memory or src holds a malformed sequence object; dst then owns
// what was copied so far and must still be released.
bool copy_value(const TypeNode* type, void* dst, const void* src);
// A zeroed value for an optional member (its sequences hold empty sequence
// objects); null when out of memory. Released with release_value and free.
void* alloc_optional_value(const TypeNode* optional);
// Deep equality of two values.
bool equal_value(const TypeNode* type, const void* a, const void* b);

}  // namespace typesys
}  // namespace DDS
