// The program configuration: zomlet_config_init on a file of arbitrary
// content (named by ZOMLET_CONFIG), then zomlet_config_shutdown.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_logger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setenv("ZOMLET_CONFIG", fuzz_input_file(data, size, ".yaml").c_str(), 1);
  if (zomlet_config_init()) {
    ZomletConfig* config = ZOMLET_CONFIG.load();
    // Every text of a loaded record is readable.
    const char* const texts[] = {config->participant_description_topic_name, config->writer_description_type_name,
                                 config->reader_statistics_topic_name};
    size_t total = 0;
    for (const char* text : texts) total += text != nullptr ? strlen(text) : 0;
    if (total > size) abort();
  }
  zomlet_config_shutdown();
  return 0;
}
