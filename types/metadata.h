// The metadata arrays of the 66 monitoring types.
//
// Each type is described to a type support by its metadata array: one text
// line per element, the header first (see DDS::TypeSupport::
// create_from_metadata). The types named by `type` attributes of the lines
// are not defined by the array; they are listed in `references`, each once,
// in the order of first appearance, which is the order in which their type
// supports are attached with DDS::TypeSupport::refer_to_type.
//
// The table is static data with process lifetime; nothing here allocates.
#pragma once
#include <cstdint>

enum MonitoringTypeKind : uint8_t {
  MONITORING_TYPE_RECORD = 0,
  MONITORING_TYPE_ENUMERATION = 1,
  MONITORING_TYPE_ALIAS = 2,
};

struct MonitoringTypeInfo {
  const char* name;               // scoped name: "DDS::Duration_t"
  const char* prefix;             // name of the generated family: "DDS_Duration_t"
  MonitoringTypeKind kind;
  const char* const* lines;       // the metadata array
  uint32_t line_count;
  const char* const* references;  // scoped names of directly referenced types
  uint32_t reference_count;
};

// Number of monitoring types (66).
uint32_t monitoring_type_count();
// The type at index (definition order: every type after the types it
// references); null past the end.
const MonitoringTypeInfo* monitoring_type_at(uint32_t index);
// The type of that scoped name; null when there is none.
const MonitoringTypeInfo* monitoring_type_find(const char* name);
