// The window's layout kept between runs: saved from one window, restored
// into the next, a file made only when saving, and bad files ignored.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "capture.h"
#include "gui_fixture.h"
#include "ui/layout/window_layout.h"
#include "ui/zomlet_ui_views.h"

namespace {

// The fixture points XDG_STATE_HOME at a scratch directory before the base SetUp builds the
// window, and puts it back only after the base TearDown, so the layout file of each test stays in
// its own directory. reopen() swaps in a new window under the same ui_, which is how a test plays
// the next run.
class WindowLayout : public EntityTreeTest {
 protected:
  void SetUp() override {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    previous_ = getenv("XDG_STATE_HOME") != nullptr ? getenv("XDG_STATE_HOME") : "";
    setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
    EntityTreeTest::SetUp();
  }
  void TearDown() override {
    EntityTreeTest::TearDown();
    setenv("XDG_STATE_HOME", previous_.c_str(), 1);
  }
  // A second window, as the next run opens it.
  void reopen() {
    // The old window goes first, since ui_ holds one builder and one set of views at a time.
    close_window();
    ui_.builder = zomlet_ui_build_window();
    ASSERT_NE(ui_.builder, nullptr);
    ASSERT_TRUE(zomlet_ui_create_views(&ui_));
    settle();
  }
  void settle() {
    // FALSE means do not block: this handles what is pending and returns once nothing is ready.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  GtkWidget* widget(const char* id) { return GTK_WIDGET(gtk_builder_get_object(ui_.builder, id)); }
  bool active(const char* id) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(id))); }
  int position(const char* id) { return gtk_paned_get_position(GTK_PANED(widget(id))); }
  GtkTreeViewColumn* topic_column() { return gtk_tree_view_get_column(view(), ENTITY_TREE_COL_TOPIC); }
  std::string file() { return state_.path() + "/zomlet/layout.ini"; }

  ScratchDir state_;
  std::string previous_;
};

TEST_F(WindowLayout, SizePanesColumnWidthsAndTogglesComeBackInTheNextWindow) {
  EXPECT_EQ(window_layout_path(), file());
  window_layout_restore(&ui_);
  EXPECT_FALSE(std::filesystem::exists(file())) << "nothing is written before a save";

  gtk_window_resize(GTK_WINDOW(widget("window")), 1200, 860);
  gtk_paned_set_position(GTK_PANED(widget("main_paned")), 380);
  gtk_paned_set_position(GTK_PANED(widget("top_paned")), 520);
  gtk_tree_view_column_set_fixed_width(topic_column(), 333);  // as a drag of the header does
  click("cb_show_disposed");
  click("cb_entity_id");
  // A resize is only a request to the window system, so the new size must be awaited before it can
  // be saved.
  ASSERT_TRUE(zomlet_test::wait_until([&] {
    settle();
    gint width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget("window")), &width, &height);
    return width == 1200 && height == 860;
  }));
  // Reads the positions back instead of assuming 380 and 520, because a paned may clamp them to
  // what its children allow.
  const int main_position = position("main_paned");
  const int top_position = position("top_paned");
  EXPECT_NE(main_position, 430) << "not the definition's";
  EXPECT_NE(top_position, 470);
  ASSERT_TRUE(window_layout_save(&ui_));
  ASSERT_TRUE(std::filesystem::exists(file()));
  const std::string saved = read_file(file());
  EXPECT_EQ(saved.find("Type="), std::string::npos) << "a width the tree grew is not the user's: " << saved;

  // Saved once: what happens to the window afterwards (its destruction) is
  // not written over it.
  gtk_paned_set_position(GTK_PANED(widget("main_paned")), 200);
  // The pane now stands at 200, so a second write would change the file.
  window_layout_save(&ui_);
  EXPECT_EQ(read_file(file()), saved);

  reopen();
  // Shows that a new window starts with the box clear, so the tick found below comes from the
  // restore.
  EXPECT_FALSE(active("cb_show_disposed"));
  window_layout_restore(&ui_);
  settle();
  EXPECT_TRUE(active("cb_show_disposed"));
  EXPECT_TRUE(active("cb_entity_id"));
  EXPECT_FALSE(active("cb_builtin"));
  EXPECT_TRUE(ui_.entity_tree->show_disposed) << "the option is in force, not only ticked";
  EXPECT_TRUE(gtk_tree_view_column_get_visible(ui_.entity_tree->entity_id_column));
  EXPECT_EQ(position("main_paned"), main_position);
  EXPECT_EQ(position("top_paned"), top_position);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(topic_column()), 333);
  EXPECT_TRUE(zomlet_test::wait_until([&] {
    settle();
    gint width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget("window")), &width, &height);
    return width == 1200 && height == 860;
  }));
}

struct BadFile {
  const char* text;
  const char* warning;  // the start of the message logged
};

TEST_F(WindowLayout, AFileThatCannotBeReadOrValuesOutOfRangeAreIgnoredWithAWarning) {
  // One bad thing per case: an unparsable file, a negative position, a width that is no number and
  // a width far too large. In the third, height=800 is acceptable and must not add a second
  // warning.
  const BadFile cases[] = {
      {"this is not a key file\n\x01\x02", "Layout Cannot read "},
      {"[panes]\nmain_paned=-40\n", "Layout Ignoring [panes] main_paned of "},
      {"[window]\nwidth=wide\nheight=800\n", "Layout Ignoring [window] width of "},
      {"[columns]\nTopic=9999999\n", "Layout Ignoring [columns] Topic of "},
  };
  std::filesystem::create_directories(state_.path() + "/zomlet");
  const int main_before = position("main_paned");
  const int topic_before = gtk_tree_view_column_get_fixed_width(topic_column());
  for (const BadFile& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // restore reads it.
    std::ofstream(file(), std::ios::trunc) << c.text;
    const size_t logged = log_.messages().size();
    window_layout_restore(&ui_);
    settle();
    const std::vector<std::string> messages = log_.messages();
    // Exactly one new message per file; being fatal, it also keeps back() below from reading an
    // empty list.
    ASSERT_EQ(messages.size(), logged + 1) << c.text;
    EXPECT_EQ(messages.back().rfind(c.warning, 0), 0u) << messages.back();
    EXPECT_NE(messages.back().find(file()), std::string::npos) << "names the file: " << messages.back();
    EXPECT_EQ(position("main_paned"), main_before);
    EXPECT_EQ(gtk_tree_view_column_get_fixed_width(topic_column()), topic_before);
  }
}

}  // namespace
