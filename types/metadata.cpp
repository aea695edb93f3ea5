// Lookup over the generated metadata table.
#include "types/metadata.h"

#include <cstring>

#include "types/metadata_table.h"

uint32_t monitoring_type_count() { return MONITORING_TYPE_TABLE_SIZE; }

const MonitoringTypeInfo* monitoring_type_at(uint32_t index) {
  // The index is unsigned, so one comparison covers the range: of 66 types, 65 gives the last and
  // 66 gives null.
  return index < MONITORING_TYPE_TABLE_SIZE ? &MONITORING_TYPE_TABLE[index] : nullptr;
}

const MonitoringTypeInfo* monitoring_type_find(const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  // A linear search for the exact name, case included.
  for (uint32_t i = 0; i < MONITORING_TYPE_TABLE_SIZE; ++i) {
    if (std::strcmp(MONITORING_TYPE_TABLE[i].name, name) == 0) {
      return &MONITORING_TYPE_TABLE[i];
    }
  }
  return nullptr;
}
