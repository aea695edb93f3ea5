// The monitoring types: 66 types in the modules DDS and DDSMonitoring
// (54 records, 9 enumerations, 3 aliases), generated from
// types/monitoring_types.def.
//
// Samples are plain standard-layout records in the representation that the
// type supports allocate, clone, serialize and free: members in declaration
// order at natural alignment; integers of their width; a boolean is one
// byte; an enumeration is a 32-bit signed integer (it may hold a value
// outside its enumerators when another implementation sent one); a string
// member is a char pointer to a NUL-terminated text owned by the sample
// (null when absent), bounded or not; a fixed array and a nested record are
// stored inline; a sequence member is one pointer to a DDS::Sequence owned
// by the sample (null reads as empty). A sample owns its strings and
// sequences: release it through its type support, never with free().
//
// The six QoS records declare copy/finalize, which the middleware defines.
#pragma once
#include <type_traits>

#include "types_gen/records.h"

static_assert(sizeof(bool) == 1, "a boolean member must be one byte");
static_assert(sizeof(DDS::DurabilityQosPolicyKind) == 4, "an enumeration member must be 32 bits");
static_assert(std::is_standard_layout_v<DDSMonitoring::DataReaderDescription>, "records are standard-layout");
