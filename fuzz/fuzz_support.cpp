/*
 * Silences logging and hands fuzz input to code that wants a file or a string.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>

#include "middleware/logger.h"

void fuzz_quiet_logger() { DDS::Logger::set_level(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_FATAL + 1); }

const std::string& fuzz_input_file(const uint8_t* data, size_t size, const char* suffix) {
  // Fixed by the first call, so a later suffix has no effect; the pid keeps parallel fuzz
  // processes apart.
  static const std::string path = "/tmp/zomlet-fuzz-" + std::to_string(getpid()) + suffix;
  FILE* file = fopen(path.c_str(), "wb");
  if (file != nullptr) {
    if (size > 0) fwrite(data, 1, size, file);
    fclose(file);
  }
  return path;
}

std::string fuzz_text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }
