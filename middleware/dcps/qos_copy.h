// Copies a QoS record into caller memory that holds nothing yet (callers of
// the get_default_* operations often pass an uninitialised record).
#pragma once
#include "middleware/dcps.h"

namespace DDS::dcps {

template <typename Qos>
ReturnCode_t copy_out(Qos* dst, const Qos* src) {
  *dst = Qos{};
  return Qos::copy(dst, src);
}

}  // namespace DDS::dcps
