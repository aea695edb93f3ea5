// The environment of every GUI test binary: G_DEBUG=fatal-warnings, a
// private Xvfb server, and GTK initialised on it. Nothing is done when the
// binary only lists its tests (environments are not set up then).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>

#include "xvfb.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gui_test_require_fatal_warnings();
    setenv("NO_AT_BRIDGE", "1", 1);
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no GTK on display :" << server_.display();
    setlocale(LC_NUMERIC, "C");
  }

 private:
  XvfbServer server_;  // stopped when the environment is deleted at exit
};

const ::testing::Environment* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
