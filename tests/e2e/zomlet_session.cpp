/*
 * Runs the real UI start-up, GTK main loop and shutdown inside a test while a script drives the
 * window from a second thread. Script calls travel as shared GtkCall records to run_call on the
 * main context, and the caller polls the record until it is done or the loop has ended. The atomic
 * loop_running_ ties the two threads together: run sets and clears it, the waiting methods read
 * it.
 */
#include "zomlet_session.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <thread>

#include "app/config.h"
#include "app/logger.h"
#include "app/middleware_config.h"
#include "middleware/dcps.h"
#include "monitor/monitor.h"
#include "ui/zomlet_ui.h"

namespace e2e {

namespace {

// One call handed to the GTK thread. Shared with the GTK side, so that a
// call given up by the script (the loop ended) is never run on a dead stack.
struct GtkCall {
  std::function<void()> f;
  std::mutex mutex;
  bool abandoned = false;
  bool done = false;
};

gboolean run_call(gpointer data) {
  auto* holder = static_cast<std::shared_ptr<GtkCall>*>(data);
  // Copying the pointer before freeing the holder keeps the record alive even if the waiting side
  // has already returned.
  std::shared_ptr<GtkCall> call = *holder;
  delete holder;
  // Held while f runs, so the waiter cannot mark the call abandoned halfway through and unwind the
  // stack f refers to.
  std::lock_guard<std::mutex> lock(call->mutex);
  if (!call->abandoned) {
    call->f();
    call->done = true;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool ZomletSession::start(std::string* error) {
  // Set before the first step, so that a start that fails midway still gets the whole shutdown
  // sequence, with ui_ null if the UI was never created.
  started_ = true;
  zomlet_set_middleware_config();
  if (!zomlet_config_init()) {
    *error = "cannot load the program configuration";
    return false;
  }
  if (!zomlet_logger_init()) {
    *error = "cannot create the program logger";
    return false;
  }
  ui_ = zomlet_ui_create();
  if (ui_ == nullptr) {
    *error = "cannot create the UI (the log says why)";
    return false;
  }
  return true;
}

ZomletSession::~ZomletSession() {
  if (!started_) return;
  zomlet_ui_destroy(ui_);
  zomlet_monitor_shutdown();
  zomlet_config_shutdown();
  zomlet_logger_shutdown();
  DDS::DomainParticipantFactory::shutdown();
}

void ZomletSession::close_window() {
  GObject* window = gtk_builder_get_object(ui_->builder, "window");
  if (GTK_IS_WINDOW(window)) gtk_window_close(GTK_WINDOW(window));
}

void ZomletSession::run(const std::function<void()>& script, std::chrono::seconds bound) {
  loop_running_ = true;
  std::thread driver([&] {
    script();
    // Once the loop has ended, on_gtk would record a test failure, so a script that closed the
    // window itself skips this.
    if (loop_running_) on_gtk([this] { close_window(); });
  });
  const guint guard = g_timeout_add_seconds(
      static_cast<guint>(bound.count()),
      [](gpointer data) -> gboolean {
        ADD_FAILURE() << "the script did not finish in time; closing the window";
        static_cast<ZomletSession*>(data)->close_window();
        return G_SOURCE_REMOVE;
      },
      this);
  zomlet_ui_start(ui_);  // returns once the window is destroyed
  // Must precede the join: a script still waiting in call_gtk or wait_closed leaves its polling by
  // seeing this flag. The bound closes only the window; a script that never returns still blocks
  // the join.
  loop_running_ = false;
  driver.join();
  // The guard source may already have run and removed itself.
  GSource* source = g_main_context_find_source_by_id(nullptr, guard);
  if (source != nullptr) g_source_destroy(source);
}

bool ZomletSession::on_gtk(const std::function<void()>& f) { return call_gtk(f, G_PRIORITY_DEFAULT); }

bool ZomletSession::settle() {
  return call_gtk([] {}, G_PRIORITY_LOW);
}

bool ZomletSession::call_gtk(const std::function<void()>& f, int priority) {
  auto call = std::make_shared<GtkCall>();
  call->f = f;
  g_main_context_invoke_full(nullptr, priority, run_call, new std::shared_ptr<GtkCall>(call), nullptr);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      // Checked before the flag, so a call that ran just before the loop ended still counts as a
      // success.
      if (call->done) return true;
      if (!loop_running_) {
        call->abandoned = true;
        ADD_FAILURE() << "the main loop has ended";
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool ZomletSession::wait_closed(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (loop_running_) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool ZomletSession::wait_gtk(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool holds = false;
    if (!on_gtk([&] { holds = condition(); })) return false;
    if (holds) return true;
    // Tested after the condition, so even a bound of 0 ms evaluates it once.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace e2e
