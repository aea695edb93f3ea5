// zomlet in the test process: the program's own start-up (middleware and
// program configuration, program logger, UI controller, which brings the
// monitor up), its real GTK main loop with the one-second refresh, and its
// shutdown sequence, as the entry point runs them. A script runs on a
// thread of its own meanwhile and reaches the window only through on_gtk.
//
// Needs a display (gui_env.cpp starts a private Xvfb) and the environment
// that E2eDomain sets.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

struct zomlet_ui;

namespace e2e {

class ZomletSession {
 public:
  ZomletSession() = default;
  // The shutdown sequence of the entry point, whatever was brought up.
  ~ZomletSession();
  ZomletSession(const ZomletSession&) = delete;
  ZomletSession& operator=(const ZomletSession&) = delete;

  // Main thread. False with the reason when start-up fails.
  bool start(std::string* error);
  // Main thread: runs the main loop while script runs on its own thread;
  // closes the window when the script returns (unless it is closed
  // already), or after bound, and returns
  // once the loop has ended and the script has returned.
  void run(const std::function<void()>& script, std::chrono::seconds bound);

  // Script thread: waits until the main loop has ended (the window was
  // closed from outside, as a window manager does); false after bound.
  bool wait_closed(std::chrono::milliseconds bound);
  // Script thread: runs f on the GTK thread and waits for it. False, with
  // a test failure, when the main loop is not running (f did not run).
  bool on_gtk(const std::function<void()>& f);
  // Script thread: waits until the main loop has handled everything queued
  // at idle priority or above (deferred resizes and redraws, the updates
  // the middleware's threads hand over as idle sources): a call at low
  // priority runs only once none of those is ready.
  bool settle();
  // Script thread: evaluates condition on the GTK thread every 100 ms until
  // it holds or bound passes.
  bool wait_gtk(const std::function<bool()>& condition, std::chrono::milliseconds bound);

  // GTK thread only (inside on_gtk, or before and after run).
  zomlet_ui* ui() const { return ui_; }
  // Closes the window as its close button does (delete-event).
  void close_window();

 private:
  bool call_gtk(const std::function<void()>& f, int priority);

  zomlet_ui* ui_ = nullptr;
  bool started_ = false;
  std::atomic<bool> loop_running_{false};
};

}  // namespace e2e
