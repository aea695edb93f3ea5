// The environment of every GUI test binary: G_DEBUG=fatal-warnings, a
// private Xvfb server, GTK initialised on it, and XDG_STATE_HOME in a
// temporary folder. Nothing is done when the
// binary only lists its tests (environments are not set up then).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xvfb.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gui_test_require_fatal_warnings();
    setenv("NO_AT_BRIDGE", "1", 1);
    // The window's layout is kept under XDG_STATE_HOME: never the user's.
    gchar* state = g_dir_make_tmp("zomlet-gui-state-XXXXXX", nullptr);
    ASSERT_NE(state, nullptr);
    state_ = state;
    g_free(state);
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no GTK on display :" << server_.display();
    setlocale(LC_NUMERIC, "C");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(state_, ignored);
  }

 private:
  std::string state_;
  XvfbServer server_;  // stopped when the environment is deleted at exit
};

const ::testing::Environment* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
