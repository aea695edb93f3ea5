// The window as the definition builds it, and the style sheet applied to it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "capture.h"
#include "monitor/support.h"
#include "ui/builder_string.h"
#include "ui/style.h"
#include "ui/zomlet_ui_views.h"

namespace {

// A window built from BUILDER_STRING, destroyed without ending a main loop.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_ = zomlet_ui_build_window();
    ASSERT_NE(builder_, nullptr);
    window_ = object("window");
    // GObject sets window_ to null when the window is disposed, even while the builder still holds
    // a reference. TearDown and the closing test read it to learn whether the window is gone.
    g_object_add_weak_pointer(window_, reinterpret_cast<gpointer*>(&window_));
  }
  void TearDown() override {
    if (window_ != nullptr) {
      // The definition ties "destroy" to gtk_main_quit, which must not be called with no main loop
      // running. The handler is removed before the window is destroyed here.
      g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
      gtk_widget_destroy(GTK_WIDGET(window_));
    }
    g_object_unref(builder_);
  }
  GObject* object(const char* id) { return gtk_builder_get_object(builder_, id); }

  GtkBuilder* builder_ = nullptr;
  GObject* window_ = nullptr;  // null once destroyed
};

TEST(BuilderString, IsTheWindowDefinitionFile) {
  const char* source = getenv("ZOMLET_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // Compares the full text, so a change to the definition file must be carried over to
  // BUILDER_STRING as well.
  EXPECT_EQ(std::string(BUILDER_STRING), read_file(std::string(source) + "/ui/window.ui"));
}

TEST_F(Window, StartsWithTheDetailPageHiddenTheEntityIdColumnHiddenAndNoOptionSet) {
  GObject* page = object("detail_info_box");
  ASSERT_TRUE(GTK_IS_WIDGET(page));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(page)));
  GtkWidget* notebook = gtk_widget_get_parent(GTK_WIDGET(page));
  ASSERT_TRUE(GTK_IS_NOTEBOOK(notebook));
  ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)), 2);
  EXPECT_EQ(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0), GTK_WIDGET(page)) << "Details comes first";
  GObject* problems = object("problems_box");
  ASSERT_TRUE(GTK_IS_WIDGET(problems));
  // A notebook does not show a page whose widget is hidden. Details is page 0 and hidden, so page
  // 1 is current.
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), 1) << "the Problems page is the one shown";
  GtkWidget* tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), GTK_WIDGET(problems));
  ASSERT_TRUE(GTK_IS_LABEL(tab));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(tab)), "Problems");

  GObject* column = object("entity_tree_column_entity_id");
  ASSERT_TRUE(GTK_IS_TREE_VIEW_COLUMN(column));
  EXPECT_FALSE(gtk_tree_view_column_get_visible(GTK_TREE_VIEW_COLUMN(column)));

  for (const char* id : {"cb_builtin", "cb_entity_id", "cb_show_total", "cb_show_disposed"}) {
    GObject* button = object(id);
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(button)) << id;
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) << id;
  }
  GObject* window = object("window");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "OvrenDDS Monitor 2.0");
}

TEST_F(Window, ClosingTheWindowEndsTheMainLoop) {
  // The definition's only handler: "destroy" quits the loop it runs in.
  g_idle_add(
      [](gpointer window) {
        // Runs from inside gtk_main, so the quit that follows finds a loop to end.
        gtk_window_close(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      window_);
  // Ends the loop after ten seconds if closing the window did not, so that a failure does not hang
  // the test.
  guint guard = g_timeout_add_seconds(
      10,
      [](gpointer) -> gboolean {
        ADD_FAILURE() << "the loop kept running";
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  EXPECT_EQ(window_, nullptr);
  // With the window gone the guard is normally still pending and would fire into a later loop. Had
  // it fired, it would have removed itself, and removing it again would draw a GLib warning.
  if (window_ == nullptr) g_source_remove(guard);
}

// What GTK cannot parse is logged with the file and the line (the rest of
// the sheet still applies), through the program logger: nothing of GTK's
// own reaches standard error.
TEST_F(Window, AStyleSheetThatDoesNotParseIsReportedWithFileAndLine) {
  ScratchDir dir;
  dir.write("style.css", "#entity_tree { font-size: 10pt; }\n\n#qos_tree { color: ; nonsense {{{\n");
  LogFile log;
  StreamCapture err(2);
  css_load(dir.file("style.css").c_str());
  css_load(dir.file("missing.css").c_str());
  EXPECT_EQ(err.stop(), "");
  const std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // rfind from position 0 tests for a prefix. The rest of the line is GTK's own wording and is
  // left open.
  EXPECT_EQ(lines[0].rfind("WARN Style " + dir.file("style.css") + ":3: ", 0), 0u) << lines[0];
  bool missing = false;
  // Looks through all the lines because the broken sheet may report more than one problem before
  // the missing file is named.
  for (const std::string& line : lines) missing = missing || line.rfind("WARN Style " + dir.file("missing.css"), 0) == 0;
  EXPECT_TRUE(missing) << "a sheet that cannot be read is named too";
}

}  // namespace
