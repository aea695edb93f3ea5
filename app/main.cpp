// zomlet: the entry point. Brings the modules up in order, runs the window
// until it is closed, and always takes everything down in the same order.
//
// SIGINT, SIGTERM and SIGHUP end the main loop as closing the window does,
// so that the participant is deleted and its peers see it leave at once
// instead of at the end of its lease. A second one during the shutdown
// ends the process at once.
//
// Exit status: 0 after the window was closed or a stop signal, 1 when
// start-up failed or the X server went away (logged).
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>

#include "app/config.h"
#include "app/logger.h"
#include "app/middleware_config.h"
#include "middleware/dcps.h"
#include "monitor/monitor.h"
#include "ui/zomlet_ui.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool stop_requested = false;

// A stop signal arrived, dispatched on the main thread by GLib (which
// handles the signal itself) when the main context next runs: normally
// inside the main loop, which it ends; a signal dispatched before the main
// loop started keeps it from starting.
gboolean on_stop_signal(gpointer) {
  stop_requested = true;
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// Installed first of all, so that no stop signal kills the process with
// its participant still in the domain.
class StopSignals {
 public:
  StopSignals() {
    for (size_t i = 0; i < G_N_ELEMENTS(kStopSignals); ++i)
      sources_[i] = g_unix_signal_add(kStopSignals[i], on_stop_signal, nullptr);
  }
  // Removing the last source gives the signal its default action back.
  void release() {
    for (guint& source : sources_)
      if (source != 0) g_source_remove(source), source = 0;
  }
  ~StopSignals() { release(); }

 private:
  guint sources_[G_N_ELEMENTS(kStopSignals)] = {};
};

XIOErrorHandler gdk_io_error_handler = nullptr;

// The X server went away (closed, crashed, the session ended): one line
// says so, then GDK's own handler ends the process with status 1.
int on_display_lost(Display* display) {
  ZLOG(DDS::LOG_LEVEL_ERROR, "Main Lost the connection to the X display %s",
       display != nullptr ? DisplayString(display) : "");
  return gdk_io_error_handler != nullptr ? gdk_io_error_handler(display) : 1;
}

void watch_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) gdk_io_error_handler = XSetIOErrorHandler(on_display_lost);
}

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
  StopSignals stop_signals;
  if (zomlet_set_middleware_config() == nullptr) {
    ZLOG_TO(DDS::GLOBAL_LOGGER, DDS::LOG_LEVEL_ERROR, "Main Cannot initialize middleware configuration");
    return shutdown_sequence(nullptr, 1);
  }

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
  watch_display();
  if (!stop_requested) zomlet_ui_start(ui);
  stop_signals.release();
  if (zomlet_monitor_get_instance() == nullptr) ZLOG(DDS::LOG_LEVEL_ERROR, "Main Cannot create monitor module");
  return shutdown_sequence(ui, 0);
}
