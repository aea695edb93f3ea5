// The entity tree's grow-only column widths: the view in fixed-height mode,
// columns that widen to fit what is written and never narrow, a first
// column that also makes room for the tree's indentation, and a column the
// user resized left as the user left it.
#include "ui/entity_tree/column_widths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

class ColumnWidthsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = GTK_TREE_VIEW(g_object_ref_sink(gtk_tree_view_new()));
    for (const char* title : {"Entity", "EntityId", "Type", "Topic", "scount", "ssize", "rcount", "rsize"})
      gtk_tree_view_append_column(view_, gtk_tree_view_column_new_with_attributes(title, gtk_cell_renderer_text_new(),
                                                                                  nullptr));
    widths_.attach(view_);
  }
  void TearDown() override { g_object_unref(view_); }
  GtkTreeViewColumn* column(int i) { return gtk_tree_view_get_column(view_, i); }

  GtkTreeView* view_ = nullptr;
  ColumnWidths widths_;
};

TEST_F(ColumnWidthsTest, TheViewTakesFixedHeightRowsAndFixedResizableColumnsAsWideAsTheirTitles) {
  EXPECT_TRUE(gtk_tree_view_get_fixed_height_mode(view_));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(gtk_tree_view_column_get_sizing(column(i)), GTK_TREE_VIEW_COLUMN_FIXED) << i;
    EXPECT_TRUE(gtk_tree_view_column_get_resizable(column(i))) << i;
    EXPECT_GT(widths_.width(i), 0) << i;
    EXPECT_EQ(gtk_tree_view_column_get_fixed_width(column(i)), widths_.width(i)) << i;
  }
}

TEST_F(ColumnWidthsTest, ColumnsGrowToFitTheirTextsAndNeverNarrow) {
  const int type_before = widths_.width(2);
  widths_.note(2, "a_package::msg::dds_::AVeryLongTypeNameIndeed_", 1);
  const int type_long = widths_.width(2);
  EXPECT_GT(type_long, type_before);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(column(2)), type_long);
  widths_.note(2, "Short", 1);
  widths_.note(2, nullptr, 1);
  EXPECT_EQ(widths_.width(2), type_long) << "never narrower";

  // Counters grow with their digits.
  widths_.note(4, "1", 0);
  const int counter_short = widths_.width(4);
  widths_.note(4, "12345678901234567890", 0);
  EXPECT_GT(widths_.width(4), counter_short);

  // The same text one level deeper needs the room of one more expander.
  widths_.note(0, "Participant (/a_rather_long_node_name)", 0);
  const int top_level = widths_.width(0);
  widths_.note(0, "Participant (/a_rather_long_node_name)", 1);
  EXPECT_EQ(widths_.width(0), top_level) << "a text met before is not measured again";
  widths_.note(0, "Participant (/a_rather_long_node_name)!", 1);
  EXPECT_GT(widths_.width(0), top_level);

  // Out of range columns are ignored.
  widths_.note(-1, "x", 0);
  widths_.note(99, "x", 0);
  EXPECT_EQ(widths_.width(99), 0);
}

TEST_F(ColumnWidthsTest, AColumnTheUserResizedKeepsItsWidth) {
  gtk_tree_view_column_set_fixed_width(column(3), 40);  // as a drag of the header's edge does
  widths_.note(3, "rt/a/very/long/topic/name/that/would/widen/the/column", 1);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(column(3)), 40);
}

}  // namespace
