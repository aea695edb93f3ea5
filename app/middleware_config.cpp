/*
 * Chooses the middleware's configuration file and hands its path over through the process
 * environment, so it must run before the middleware reads OVRENDDS_CONFIG.
 */
#include "app/middleware_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/logger.h"
#include "middleware/util.h"

const char* const ZOMLET_OVRENDDS_DEFAULT_NAME = "zomlet_ovrendds.yaml";
const char* const ZOMLET_OVRENDDS_FALLBACK_PATH = "/etc/davozori/dds-tools/zomlet/zomlet_ovrendds.yaml";

const char* zomlet_set_middleware_config() {
  static std::string chosen;
  const char* named = getenv("ZOMLET_OVRENDDS_CONFIG");
  if (named != nullptr && !DDS::file_exists(named)) {
    // Copied at once, because the logger calls in the macro may change errno before the message
    // arguments are evaluated.
    const int error = errno;
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Main ZOMLET_OVRENDDS_CONFIG names %s: %s", named,
            error != 0 ? strerror(error) : "not a file");
    return nullptr;
  }
  const char* path = named != nullptr ? named : ZOMLET_OVRENDDS_DEFAULT_NAME;
  chosen = DDS::file_exists(path) ? path : ZOMLET_OVRENDDS_FALLBACK_PATH;
  setenv("OVRENDDS_CONFIG", chosen.c_str(), 1);
  return chosen.c_str();
}
