// Private to types/: the generated table behind types/metadata.h.
#pragma once
#include <cstdint>

#include "types/metadata.h"

extern const MonitoringTypeInfo MONITORING_TYPE_TABLE[];
extern const uint32_t MONITORING_TYPE_TABLE_SIZE;
