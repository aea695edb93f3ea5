// zomlet: the entry point. Brings the modules up in order, runs the window
// until it is closed, and always takes everything down in the same order.
//
// Exit status: 0 after the window was closed, 1 when start-up failed.
#include "app/config.h"
#include "app/logger.h"
#include "app/middleware_config.h"
#include "middleware/dcps.h"
#include "monitor/monitor.h"
#include "ui/zomlet_ui.h"

namespace {

// Each step is safe on a module that was never created.
int shutdown_sequence(zomlet_ui* ui, int status) {
  zomlet_ui_destroy(ui);
  zomlet_monitor_shutdown();
  zomlet_config_shutdown();
  zomlet_logger_shutdown();
  DDS::DomainParticipantFactory::shutdown();
  return status;
}

}  // namespace

int main() {
  zomlet_set_middleware_config();

  if (!zomlet_config_init()) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Main Cannot initialize monitor configuration");
    return shutdown_sequence(nullptr, 1);
  }
  if (!zomlet_logger_init()) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Main Cannot initialize monitor logger");
    zomlet_logger_shutdown();
    return shutdown_sequence(nullptr, 1);
  }
  zomlet_ui* ui = zomlet_ui_create();
  if (ui == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "Main Cannot create UI module");
    return shutdown_sequence(nullptr, 1);
  }
  zomlet_ui_start(ui);
  if (zomlet_monitor_get_instance() == nullptr) ZLOG(DDS::LOG_LEVEL_ERROR, "Main Cannot create monitor module");
  return shutdown_sequence(ui, 0);
}
