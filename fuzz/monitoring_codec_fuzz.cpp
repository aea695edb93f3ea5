// The XCDR decoder on every monitoring type: the first input octet picks the
// type (in definition order), the rest is the serialized payload.
#include <cstdint>
#include <vector>

#include "fuzz/codec_check.h"
#include "fuzz/fuzz_support.h"
#include "middleware/monitoring/topics.h"
#include "types/metadata.h"

namespace {

std::vector<DDS::TypeSupport*> supports;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_logger();
  for (uint32_t i = 0; i < monitoring_type_count(); ++i) {
    DDS::TypeSupport* ts = DDS::monitoring::monitoring_type_support(monitoring_type_at(i)->name);
    if (ts != nullptr) supports.push_back(ts);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || supports.empty()) return 0;
  fuzz_decode(supports[data[0] % supports.size()], data + 1, size - 1);
  return 0;
}
