// Where the style sheet is taken from, and a start without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "capture.h"
#include "middleware/util.h"
#include "monitor/monitor.h"
#include "monitor/support.h"
#include "ui/style.h"
#include "ui/zomlet_ui.h"

namespace {

// Runs in a scratch working directory with ZOMLET_STYLE as the case wants.
class StyleLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DDS::file_exists(ZOMLET_STYLE_FALLBACK)) << "the fixed path must stay empty on this machine";
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    // The lookup uses the relative name style.css, so the working directory decides what it finds.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    unsetenv("ZOMLET_STYLE");
  }
  void TearDown() override {
    // Goes back before dir_ is destroyed, which happens after TearDown, so the process does not
    // stay in the scratch directory.
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    unsetenv("ZOMLET_STYLE");
  }
  std::string found() {
    const char* path = zomlet_style_find();
    return path != nullptr ? path : "<none>";
  }

  ScratchDir dir_;
  std::string cwd_;
};

TEST_F(StyleLookup, UnsetTakesStyleCssFromTheWorkingDirectory) {
  // An empty file is enough, since the lookup returns a path and does not parse the sheet.
  dir_.write("style.css", "");
  EXPECT_EQ(found(), "style.css");
}

TEST_F(StyleLookup, ANamedFileThatExistsWinsOverTheWorkingDirectory) {
  dir_.write("style.css", "");
  dir_.write("mine.css", "");
  setenv("ZOMLET_STYLE", dir_.file("mine.css").c_str(), 1);
  EXPECT_EQ(found(), dir_.file("mine.css"));
}

TEST_F(StyleLookup, ANamedFileThatIsMissingFallsBackToTheFixedPathOnly) {
  dir_.write("style.css", "");
  setenv("ZOMLET_STYLE", dir_.file("missing.css").c_str(), 1);
  EXPECT_EQ(found(), "<none>") << "style.css of the working directory is not a fallback";
  setenv("ZOMLET_STYLE", "", 1);
  EXPECT_EQ(found(), "<none>") << "set to the empty text still counts as set";
}

TEST_F(StyleLookup, NothingAnywhereFindsNothing) { EXPECT_EQ(found(), "<none>"); }

// With no style sheet the controller stops before GTK and the monitor.
TEST_F(StyleLookup, CreatingTheUiWithoutAStyleSheetFailsBeforeGtkAndTheMonitor) {
  LogFile log;
  EXPECT_EQ(zomlet_ui_create(), nullptr);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Cannot find style.css"});
  // The default display is null only while nothing in this process has opened one, so a test that
  // starts GTK earlier in the same process would break this check.
  EXPECT_EQ(gdk_display_get_default(), nullptr) << "GTK was initialised";
  EXPECT_EQ(ZOMLET_MONITOR.load(), nullptr) << "the monitor was created";
  // Destroying the null that a failed creation returns must do nothing.
  zomlet_ui_destroy(nullptr);
}

}  // namespace
