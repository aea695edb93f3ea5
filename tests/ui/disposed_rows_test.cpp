// Entities that left, shown with "Show disposed entity": their rows are
// drawn greyed, and the detail panel says when they left.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "gui_fixture.h"
#include "panel_support.h"
#include "ui/detail/detail_info.h"
#include "ui/detail/detail_info_private.h"
#include "ui/target_kind.h"

namespace {

// Marks records as gone or back under the description lock, refreshes, and checks both the cells
// the tree view would draw and the departure row of the detail panel. Rows are judged by the
// view's own cell renderers, reached by translating a store row through the filter and sort
// models. The last test checks the wording of the departure text alone, with fixed clocks.
class DisposedRows : public EntityTreeTest {
 protected:
  // Whether the view draws the row of key as sensitive, column by column:
  // "all", "none" or "mixed".
  std::string drawn_sensitive(const DDS::EntityKey_t& key) {
    GtkTreeIter store_iter;
    if (!find_row(key, &store_iter)) return "no row";
    GtkTreeModel* sort = gtk_tree_view_get_model(view());
    GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
    GtkTreeIter filter_iter, iter;
    // The view shows a sort model over a filter model over the store, so the iterator is converted
    // in that order. The conversion fails for a row the filter leaves out.
    if (!gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filter_iter,
                                                          &store_iter) ||
        !gtk_tree_model_sort_convert_child_iter_to_iter(GTK_TREE_MODEL_SORT(sort), &iter, &filter_iter))
      return "hidden";
    int sensitive = 0, cells = 0;
    for (guint i = 0; i < gtk_tree_view_get_n_columns(view()); ++i) {
      GtkTreeViewColumn* column = gtk_tree_view_get_column(view(), static_cast<gint>(i));
      GList* renderers = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
      if (renderers == nullptr) continue;
      // A renderer is shared by all rows of its column and holds the values of the last one set,
      // so it has to be loaded with this row before its property is read.
      gtk_tree_view_column_cell_set_cell_data(column, sort, &iter, FALSE, FALSE);
      gboolean value = FALSE;
      g_object_get(renderers->data, "sensitive", &value, nullptr);
      // Frees the list only; the renderers belong to the column.
      g_list_free(renderers);
      ++cells;
      sensitive += value ? 1 : 0;
    }
    return sensitive == cells ? "all" : sensitive == 0 ? "none" : "mixed";
  }
  // Both fields change under one lock, so no refresh sees a departed record without its time.
  // Callers pass 0 as the time for a live one.
  void set_alive(DataWriterInfo* record, bool alive, int64_t departed_ms) {
    MonitorLockGuard guard(&registry_->description_lock);
    record->alive = alive;
    record->departed_ms = departed_ms;
  }
};

TEST_F(DisposedRows, RowsOfEntitiesThatLeftAreDrawnGreyedUntilTheyComeBack) {
  add_participant(1, "name=talker");
  DataWriterInfo* writer = add_writer(1, 1);
  add_reader(1, 2);
  DomainParticipantInfo* gone = add_participant(2, "name=blinker", false);
  add_writer(2, 1, "demo/blinker", "Blink", false);
  ui_.entity_tree->show_disposed = TRUE;  // one refresh: rows made gone are greyed at once
  refresh();
  expand_all();
  EXPECT_EQ(drawn_sensitive(participant_key(1)), "all");
  EXPECT_EQ(drawn_sensitive(writer_key(1, 1)), "all");
  EXPECT_EQ(drawn_sensitive(gone->key), "none") << "every cell, the Status cell too";
  set_alive(writer, false, registry_now_ms());
  refresh();
  EXPECT_EQ(drawn_sensitive(writer_key(1, 1)), "none");
  EXPECT_EQ(drawn_sensitive(reader_key(1, 2)), "all");
  EXPECT_EQ(drawn_sensitive(participant_key(1)), "all") << "its participant is still there";
  set_alive(writer, true, 0);
  refresh();
  EXPECT_EQ(drawn_sensitive(writer_key(1, 1)), "all");
}

TEST_F(DisposedRows, TheDetailOfAnEntityThatLeftSaysWhenAndGoesWhenItComesBack) {
  DataWriterInfo* writer = add_writer(1, 1);
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, writer);
  GtkTreeModel* tree = GTK_TREE_MODEL(ui_.detail_info->tree_store);
  EXPECT_EQ(tree_dump(tree).find("departed"), std::string::npos);
  // 125000 ms is 2 min 5 s. The text counts whole seconds, so the check holds as long as the
  // update follows within a second.
  set_alive(writer, false, registry_now_ms() - 125000);
  detail_info_update(ui_.detail_info);
  const std::string dump = tree_dump(tree);
  // rfind from position 0 can match only at the start, which makes this a test for the first row.
  EXPECT_EQ(dump.rfind("departed = ", 0), 0u) << "the first row: " << dump;
  EXPECT_NE(dump.find(", 2 min 5 s ago\n"), std::string::npos) << dump;
  set_alive(writer, true, 0);
  detail_info_update(ui_.detail_info);
  EXPECT_EQ(tree_dump(tree).find("departed"), std::string::npos);
}

struct DepartureCase {
  int64_t ago_ms;
  const char* text;
};

TEST(DepartureText, GivesTheLocalTimeOfLeavingAndHowLongAgo) {
  // The text gives local time, so the zone is fixed and tzset makes the C library take it up.
  setenv("TZ", "UTC", 1);
  tzset();
  const time_t now = 1700000000;  // 22:13:20 UTC
  const DepartureCase cases[] = {
      {0, "22:13:20, 0 s ago"},
      {59999, "22:12:21, 59 s ago"},
      {125000, "22:11:15, 2 min 5 s ago"},
      {3 * 3600000 + 4 * 60000 + 7000, "19:09:13, 3 h 4 min ago"},
      {-5000, "22:13:20, 0 s ago"},  // a departure stamped after now: not in the future
  };
  // 1000000 is the present on the millisecond clock and now the same moment as wall time; only the
  // difference counts, so the stamp may go below zero. For 59999 ms, 59 whole seconds are taken
  // from 22:13:20, giving 22:12:21.
  for (const DepartureCase& c : cases)
    EXPECT_EQ(departure_text(1000000 - c.ago_ms, 1000000, now), c.text) << c.ago_ms;
}

}  // namespace
