#include "app/middleware_config.h"

#include <cstdlib>
#include <string>

#include "middleware/util.h"

const char* const ZOMLET_OVRENDDS_DEFAULT_NAME = "zomlet_ovrendds.yaml";
const char* const ZOMLET_OVRENDDS_FALLBACK_PATH = "/etc/davozori/dds-tools/zomlet/zomlet_ovrendds.yaml";

const char* zomlet_set_middleware_config() {
  static std::string chosen;
  const char* path = getenv("ZOMLET_OVRENDDS_CONFIG");
  if (path == nullptr) path = ZOMLET_OVRENDDS_DEFAULT_NAME;
  chosen = DDS::file_exists(path) ? path : ZOMLET_OVRENDDS_FALLBACK_PATH;
  setenv("OVRENDDS_CONFIG", chosen.c_str(), 1);
  return chosen.c_str();
}
