// The types of interop.idl as metadata, and type supports made from them.
#pragma once
#include <cstdint>

#include "middleware/type_support.h"

namespace dcps_test {

// Same layout as the C structs idlc generates from interop.idl.
struct Keyed {
  int32_t id;
  char* text;
  int32_t value;
};
struct Plain {
  char* text;
  int32_t value;
};

constexpr const char* KEYED_TYPE = "Interop::Keyed";
constexpr const char* PLAIN_TYPE = "Interop::Plain";
constexpr const char* KEYED_METASTRING = "!a{(type=Interop::Keyed,member=3)\ni(key,name=id)\n'(name=text)\ni(name=value)";
constexpr const char* PLAIN_METASTRING = "!a{(type=Interop::Plain,member=2)\n'(name=text)\ni(name=value)";

// Type supports built from metadata arrays (process lifetime).
DDS::TypeSupport* keyed_support();
DDS::TypeSupport* plain_support();

}  // namespace dcps_test
