// The middleware configuration parser on a file of arbitrary content, and
// the Cyclone configuration text made from what it accepted.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "middleware/dcps/config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DDS::dcps::MiddlewareConfig config;
  std::string error;
  if (DDS::dcps::parse_middleware_config(fuzz_input_file(data, size, ".yaml"), &config, &error)) {
    const std::string xml = DDS::dcps::cyclone_config_text(config);
    if (config.max_auto_participant_index && (*config.max_auto_participant_index < 0 ||
                                              *config.max_auto_participant_index > 119))
      abort();  // the parser promises this range
  } else if (error.empty()) {
    abort();  // a rejection always says why
  }
  return 0;
}
