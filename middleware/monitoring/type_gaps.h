// The registry behind DDS::type_description_gap (middleware/type_gaps.h),
// kept by the derived descriptions: one reason per remote endpoint key.
#pragma once
#include <string>

#include "middleware/dds_basic.h"
#include "types/monitoring_types.h"

namespace DDS {
namespace monitoring {

// Records (non-empty reason) or clears (empty) the reason for key.
void set_type_gap(const EntityKey_t& key, const std::string& reason);

}  // namespace monitoring
}  // namespace DDS
