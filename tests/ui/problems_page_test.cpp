// The Problems page on the real window: the list reconciled with each
// refresh (rows kept in place, selected row kept, unchanged cells not
// written), the tab's count, a selected row landing on its first endpoint
// in the entity tree, the participants' Problems cells, and the Status cell
// showing both lines of a two-line status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "monitor/entity_key.h"
#include "ui/entity_tree/status_cell.h"
#include "ui/problems/problems_page.h"
#include "ui/target_kind.h"

namespace {

// Endpoints, topic and type texts are fixed, so two rows differ only in their keys and rules. The
// rules text doubles as a short name by which the tests recognise a row.
ProblemRow row(const DDS::EntityKey_t& first, const DDS::EntityKey_t& second, const std::string& rules) {
  return ProblemRow{first, second, "Participant (/a) writer\nParticipant (/b) reader", "Square", "Shape", rules};
}

// Reads the page through its widgets, as a user would see it, and drives it by selecting rows. The
// entity tree, target and registry come from the base fixture, so a test can check what a
// selection on the page does elsewhere in the window.
class ProblemsPageTest : public EntityTreeTest {
 protected:
  GtkTreeView* page_view() { return GTK_TREE_VIEW(gtk_builder_get_object(ui_.builder, "problems_view")); }
  GtkTreeModel* page_model() { return gtk_tree_view_get_model(page_view()); }
  std::string tab() {
    return gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(ui_.builder, "problems_tab_label")));
  }
  // The Rules cell of every row, in order.
  std::vector<std::string> rules() {
    std::vector<std::string> all;
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(page_model(), &iter); ok;
         ok = gtk_tree_model_iter_next(page_model(), &iter)) {
      gchar* text = nullptr;
      gtk_tree_model_get(page_model(), &iter, PROBLEMS_COL_RULES, &text, -1);
      all.push_back(text != nullptr ? text : "<none>");
      g_free(text);
    }
    return all;
  }
  std::string selected_rules() {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    // This marker keeps "nothing selected" apart from a selected row whose rules cell is empty.
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(page_view()), &model, &iter)) return "<none>";
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, PROBLEMS_COL_RULES, &text, -1);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  }
  // The selection's changed signal is emitted during the call, so its handlers have run on return
  // and tests check the outcome without pumping the main loop.
  void select_page_row(int index) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(page_view()), path);
    gtk_tree_path_free(path);
  }
  // The cursor path counts rows in the view's sorted and filtered model, so it is resolved there;
  // in the store the same path could name another row.
  std::string cursor_entity_id() {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(view(), &path, nullptr);
    if (path == nullptr) return "<no cursor>";
    GtkTreeIter iter;
    gchar* text = nullptr;
    if (gtk_tree_model_get_iter(gtk_tree_view_get_model(view()), &iter, path))
      gtk_tree_model_get(gtk_tree_view_get_model(view()), &iter, ENTITY_TREE_COL_ENTITY_ID, &text, -1);
    gtk_tree_path_free(path);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  }
};

// Counts what the store is told, to see that a refresh touches only what
// changed.
struct StoreChanges {
  // Running totals since watch was called. A test that compares them later gets the sum over all
  // updates in between.
  int inserted = 0, changed = 0, deleted = 0, reordered = 0;
  // The plus sign turns each captureless lambda into a plain function pointer, which G_CALLBACK
  // needs for its cast. The counters are reached through the user data, always the last argument.
  void watch(GtkTreeModel* model) {
    g_signal_connect(model, "row-inserted", G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer d) {
                       ++static_cast<StoreChanges*>(d)->inserted;
                     }),
                     this);
    g_signal_connect(model, "row-changed", G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer d) {
                       ++static_cast<StoreChanges*>(d)->changed;
                     }),
                     this);
    g_signal_connect(model, "row-deleted", G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, gpointer d) {
                       ++static_cast<StoreChanges*>(d)->deleted;
                     }),
                     this);
    // This signal passes the new order as one more pointer before the user data, hence the extra
    // parameter.
    g_signal_connect(model, "rows-reordered",
                     G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer, gpointer d) {
                       ++static_cast<StoreChanges*>(d)->reordered;
                     }),
                     this);
  }
};

// Feeds the page one list after another, with no registry behind them, and checks rows, tab text,
// selection and count after each. The selection is made once, on "C", and has to survive every
// update that still holds that problem.
TEST_F(ProblemsPageTest, TheListFollowsEachRefreshInPlaceAndKeepsTheSelectedRow) {
  // Three writers share one reader, so the rows differ in their first key alone.
  const DDS::EntityKey_t a = writer_key(1, 1), b = writer_key(1, 2), c = writer_key(1, 3), r = reader_key(2, 1);
  EXPECT_EQ(tab(), "Problems");
  problems_page_update(ui_.problems, {row(a, r, "A"), row(c, r, "C")});
  EXPECT_EQ(rules(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(tab(), "Problems (2)");
  select_page_row(1);
  ASSERT_EQ(selected_rules(), "C");

  // Watching starts after the first fill, so its two insertions are not counted and the identical
  // second list must leave all four counters at 0.
  StoreChanges changes;
  changes.watch(page_model());
  problems_page_update(ui_.problems, {row(a, r, "A"), row(c, r, "C")});
  EXPECT_EQ(changes.inserted + changes.changed + changes.deleted + changes.reordered, 0)
      << "an unchanged list is not written";

  // One update and the state expected after it; why is printed when a check fails.
  struct Step {
    const char* why;
    std::vector<ProblemRow> rows;
    std::vector<std::string> shown;
    const char* tab;
    const char* selected;
  };
  // The steps build on each other: each starts from the rows the previous one left. From A and C,
  // the first inserts B between them and rewrites C as "C2"; the second drops A. In the third, "B
  // again" has the same two keys as B, so the first text stays and the count is still 2.
  const Step steps[] = {
      {"a new problem goes where the order puts it; a rule text changes in place",
       {row(a, r, "A"), row(b, r, "B"), row(c, r, "C2")}, {"A", "B", "C2"}, "Problems (3)", "C2"},
      {"a problem that is gone leaves; the others stay", {row(b, r, "B"), row(c, r, "C2")}, {"B", "C2"},
       "Problems (2)", "C2"},
      {"a repeated identity is shown once", {row(b, r, "B"), row(b, r, "B again"), row(c, r, "C2")}, {"B", "C2"},
       "Problems (2)", "C2"},
      {"the selected problem goes too", {row(b, r, "B")}, {"B"}, "Problems (1)", "<none>"},
      {"none left", {}, {}, "Problems", "<none>"},
  };
  for (const Step& step : steps) {
    problems_page_update(ui_.problems, step.rows);
    EXPECT_EQ(rules(), step.shown) << step.why;
    EXPECT_EQ(tab(), step.tab) << step.why;
    EXPECT_EQ(selected_rules(), step.selected) << step.why;
    // The page's own count must agree with the visible rows, which matters most in the step with a
    // repeated identity, where three rows go in and two are shown.
    EXPECT_EQ(problems_page_count(ui_.problems), step.shown.size()) << step.why;
  }
  // Checked over all steps at once. A page that cleared and refilled its list would pass here but
  // lose the selection checked above.
  EXPECT_EQ(changes.reordered, 0) << "rows are placed, never moved";
  EXPECT_EQ(ui_.target, nullptr) << "a refresh never lands on an endpoint by itself";
}

// Follows a selection on the page into the entity tree, checking the cursor, the target and the
// expanded parent, first for a writer, then for a reader, then for an endpoint that is not shown.
TEST_F(ProblemsPageTest, SelectingARowSelectsItsFirstEndpointInTheEntityTree) {
  add_participant(1, "name=sensor;namespace=/;");
  add_participant(2, "name=logger;namespace=/;");
  DataWriterInfo* writer = add_writer(1, 1);
  DataReaderInfo* reader = add_reader(2, 1);
  // In the registry but not alive, so the tree has no visible row for the cursor to land on.
  DataReaderInfo* gone = add_reader(2, 2, "Square", "Shape", false);
  refresh();
  // The second row names the same pair as the first with the keys swapped. It must land on the
  // reader, which shows that the order of the keys decides and not the kind of endpoint.
  problems_page_update(ui_.problems, {row(writer->key, reader->key, "W"), row(reader->key, writer->key, "R"),
                                      row(gone->key, writer->key, "hidden")});
  // With no cursor beforehand, the one found after the first selection can only come from that
  // selection.
  ASSERT_EQ(cursor_entity_id(), "<no cursor>");

  select_page_row(0);
  EXPECT_EQ(cursor_entity_id(), entity_key_tostr(&writer->key));
  EXPECT_EQ(ui_.target, writer) << "the writer's QoS and details are shown";
  EXPECT_EQ(ui_.target_kind, TARGET_KIND_WRITER);
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(view(), &cursor, nullptr);
  ASSERT_NE(cursor, nullptr);
  // Shortens the writer's path to its participant's, as from 0:0 to 0, so that the expansion of
  // the parent can be asked about.
  gtk_tree_path_up(cursor);
  EXPECT_TRUE(gtk_tree_view_row_expanded(view(), cursor)) << "its participant is expanded";
  gtk_tree_path_free(cursor);

  select_page_row(1);
  EXPECT_EQ(cursor_entity_id(), entity_key_tostr(&reader->key));
  EXPECT_EQ(ui_.target, reader);

  // A row whose endpoint the tree hides (no longer alive) lands nowhere.
  select_page_row(2);
  // The target is still the reader from the previous selection: a failed landing changes nothing,
  // rather than clearing it.
  EXPECT_EQ(ui_.target, reader);
  // No record has this key, so the call reports failure by its return value.
  EXPECT_FALSE(entity_tree_select_entity(ui_.entity_tree, writer_key(9, 9))) << "no such row";
}

// Hands counts to the tree directly, without an analysis, and counts the cells written to the
// store.
TEST_F(ProblemsPageTest, ParticipantRowsCountTheirProblemsAndOnlyChangedCellsAreWritten) {
  DomainParticipantInfo* one = add_participant(1);
  DomainParticipantInfo* two = add_participant(2);
  DomainParticipantInfo* three = add_participant(3);
  add_writer(1, 1);
  refresh();
  // The last key belongs to no row, so its count of 4 must appear nowhere. Participant 3 is not in
  // the map and keeps an empty cell, not a "0".
  entity_tree_set_problem_counts(ui_.entity_tree, {{one->key, 2}, {two->key, 1}, {writer_key(9, 0), 4}});
  EXPECT_EQ(cell(one->key, ENTITY_TREE_COL_PROBLEMS), "2");
  EXPECT_EQ(cell(two->key, ENTITY_TREE_COL_PROBLEMS), "1");
  EXPECT_EQ(cell(three->key, ENTITY_TREE_COL_PROBLEMS), "<none>");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_PROBLEMS), "<none>") << "endpoint rows carry no count";

  StoreChanges changes;
  changes.watch(GTK_TREE_MODEL(store()));
  // The map is the whole new state, not a change to the old one: participant 1 is missing and its
  // cell is emptied, participant 3 is new, participant 2 stays at 1. That makes two written cells.
  entity_tree_set_problem_counts(ui_.entity_tree, {{two->key, 1}, {three->key, 1}});
  EXPECT_EQ(cell(one->key, ENTITY_TREE_COL_PROBLEMS), "<none>") << "its problems are over";
  EXPECT_EQ(cell(three->key, ENTITY_TREE_COL_PROBLEMS), "1");
  EXPECT_EQ(changes.changed, 2) << "participant 2 kept its count and was not written";
  // An ordinary refresh has no counts at hand, so it must leave this column as it is while it
  // updates the others.
  refresh();
  EXPECT_EQ(cell(two->key, ENTITY_TREE_COL_PROBLEMS), "1") << "the refresh leaves the cell alone";
  EXPECT_EQ(cell(two->key, ENTITY_TREE_COL_ENTITY), "Participant");
}

// Tests the text conversion alone, then the text the renderer receives, then the space the
// laid-out row gives it. The first case serves all three stages, so the registry below is built to
// produce exactly that status.
TEST_F(ProblemsPageTest, TheStatusCellShowsBothLinesOfATwoLineStatusOnItsOneLine) {
  static const struct {
    const char* stored;
    const char* shown;
    const char* why;
  } kCases[] = {
      {"Topic type mismatched!\nInconsistent topic!", "Topic type mismatched! \u00b7 Inconsistent topic!",
       "both lines, side by side"},
      {"Topic type mismatched!", "Topic type mismatched!", "one line as it is"},
      {"", "", "empty"},
      {"a\n", "a", "a line break at the end adds nothing"},
  };
  for (const auto& c : kCases) EXPECT_EQ(status_cell_display(c.stored), c.shown) << c.why;

  // A writer whose type hash differs from a reliable reader's, and which
  // offers best effort: both rows get the two-line status.
  add_participant(1);
  add_participant(2);
  // Only 13 of the 16 bytes are listed and the language sets the rest to zero, so copying all 16
  // is well defined. The two hashes differ from the first byte on.
  static const uint8_t kWriterHash[16] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad};
  static const uint8_t kReaderHash[16] = {0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd};
  DataWriterInfo* writer = add_writer(1, 1);
  // The mismatched hashes give the first line of the status, and best effort offered to a reliable
  // reader gives the second.
  writer->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  memcpy(writer->description->typehash, kWriterHash, 16);
  DataReaderInfo* reader = add_reader(2, 1);
  reader->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  memcpy(reader->description->typehash, kReaderHash, 16);
  refresh();
  // The line break is still in the store; it is replaced only on the way to the screen.
  ASSERT_EQ(cell(writer->key, ENTITY_TREE_COL_STATUS), kCases[0].stored) << "the store keeps the text as written";

  // What the view's renderer is given for that row.
  GtkTreeIter row;
  ASSERT_TRUE(find_row(writer->key, &row));
  // The model's column number is used as the position in the view, which holds as long as the view
  // lists its columns in the model's order.
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view(), ENTITY_TREE_COL_STATUS);
  GtkTreeModel* sort = gtk_tree_view_get_model(view());
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  GtkTreeIter filtered, sorted, parent;
  ASSERT_TRUE(gtk_tree_model_iter_parent(GTK_TREE_MODEL(store()), &parent, &row));
  // The parent is converted before the row, for the reason given in EntityTreeTest::shown; the
  // result is then overwritten by the row's own iterator.
  ASSERT_TRUE(gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &parent));
  ASSERT_TRUE(gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &row));
  gtk_tree_model_sort_convert_child_iter_to_iter(GTK_TREE_MODEL_SORT(sort), &sorted, &filtered);
  // Loads the row into the column's renderers the way drawing does, so the text can be read
  // without painting. The two FALSE arguments say that the row is neither an expander nor
  // expanded.
  gtk_tree_view_column_cell_set_cell_data(column, sort, &sorted, FALSE, FALSE);
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  ASSERT_NE(cells, nullptr);
  gchar* text = nullptr;
  // g_object_get hands out a copy of the string, freed below; the list of cells is freed on its
  // own because the renderers still belong to the column.
  g_object_get(cells->data, "text", &text, nullptr);
  g_list_free(cells);
  EXPECT_STREQ(text, kCases[0].shown);
  g_free(text);

  // On the screen: the row of one line holds the whole text, as wide as
  // the column has grown for it.
  gtk_tree_view_expand_all(view());
  // The path is taken from the sort model, the one the view shows. Pending events are then run,
  // because row heights and column widths are settled only once GTK has laid the tree out.
  GtkTreePath* path = gtk_tree_model_get_path(sort, &sorted);
  while (gtk_events_pending()) gtk_main_iteration();
  GdkRectangle area{};
  gtk_tree_view_get_cell_area(view(), path, column, &area);
  gtk_tree_path_free(path);
  // Measured with the view's own font settings, so the size can be compared with the cell's in
  // pixels.
  PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(view()), kCases[0].shown);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  EXPECT_GE(area.height, height) << "one line fits the fixed row height";
  EXPECT_GE(gtk_tree_view_column_get_width(column), width) << "the whole text fits the column";
  GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(ui_.builder, "window"));
  // Taken from the window's top left corner over its allocated size. The picture is for a person
  // to look at; the test only requires that it can be taken and saved.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0,
                                               gtk_widget_get_allocated_width(window),
                                               gtk_widget_get_allocated_height(window));
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, ZOMLET_SCREENSHOT_DIR "/status-two-lines.png", "png", nullptr, nullptr));
  g_object_unref(shot);
}

}  // namespace
