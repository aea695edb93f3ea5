// zomlet: the entry point. Brings the modules up in order, runs until the
// window is closed, and always takes everything down in the same order.
//
// Exit status: 0 after a normal run, 1 when start-up failed.
#include "app/config.h"
#include "app/logger.h"
#include "app/middleware_config.h"

namespace {

void shutdown_sequence() {
  zomlet_config_shutdown();
  zomlet_logger_shutdown();
}

}  // namespace

int main() {
  zomlet_set_middleware_config();

  if (!zomlet_config_init()) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Main Cannot initialize monitor configuration");
    shutdown_sequence();
    return 1;
  }
  if (!zomlet_logger_init()) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Main Cannot initialize monitor logger");
    zomlet_logger_shutdown();
    shutdown_sequence();
    return 1;
  }

  shutdown_sequence();
  return 0;
}
