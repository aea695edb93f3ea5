// A private X server for one GUI test process.
//
// Each test binary starts its own Xvfb with -displayfd (a free display
// number chosen by the server itself, so parallel tests never collide),
// points DISPLAY at it and stops it at exit. GTK is initialised only after
// the display exists, and never when the binary merely lists its tests
// (gtest_discover_tests runs it that way while the build has no display).
#pragma once
#include <sys/types.h>

#include <string>

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts the server and waits until it accepts clients; sets DISPLAY.
  // False with a reason in `error` when it could not be started.
  bool start(std::string* error);
  // Terminates the server and reaps it; safe when none runs.
  void stop();
  int display() const { return display_; }

 private:
  pid_t pid_ = -1;
  int display_ = -1;
};

// Makes sure the process runs with G_DEBUG=fatal-warnings (GLib reads it
// once, when it is loaded): when it is missing, sets it and re-executes the
// test binary with the same arguments. Returns only when it is set.
void gui_test_require_fatal_warnings();
