// The entity tree refresh: rows, labels, rates, options and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

using Refresh = EntityTreeTest;

TEST_F(Refresh, AnEmptyRegistryLeavesTheTreeEmptyWithoutAMessage) {
  // Having nothing to show is a normal state, so it is not logged.
  refresh();
  EXPECT_EQ(row_count(), 0);
  EXPECT_TRUE(log_.messages().empty());
}

TEST_F(Refresh, ParticipantsGetTheirWritersAndReadersWithTypeTopicAndKeyText) {
  add_participant(1);
  DataWriterInfo* square = add_writer(1, 1, "Square", "ShapeType");
  add_reader(1, 2, "Circle", "ShapeType");
  refresh();
  ASSERT_EQ(row_count(), 3);
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_ENTITY), "Participant");
  // A key prints as four groups of eight hex digits. Here the prefix byte 1 fills the first three
  // groups and the last one is zero.
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_ENTITY_ID), "01010101 01010101 01010101 00000000");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_TYPE), "<none>");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_ENTITY), "DataWriter");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_TOPIC), "Square");
  EXPECT_EQ(cell(reader_key(1, 2), ENTITY_TREE_COL_ENTITY), "DataReader");
  EXPECT_EQ(cell(reader_key(1, 2), ENTITY_TREE_COL_TYPE), "ShapeType");
  // Children sit under their participant.
  GtkTreeIter writer;
  GtkTreeIter parent;
  // The iterator belongs to the store, so the parent and child calls must use the store as well,
  // not the sorted model of the view.
  ASSERT_TRUE(find_row(writer_key(1, 1), &writer));
  ASSERT_TRUE(gtk_tree_model_iter_parent(GTK_TREE_MODEL(store()), &parent, &writer));
  EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store()), &parent), 2);
  // No statistics from any endpoint (as from a participant that publishes
  // none): counters empty, and the sums too; 0 would claim nothing flows.
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "<none>");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "<none>");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_RSIZE), "<none>");
  // Rows are looked up by key before any is added. Without that lookup the count would grow to 6.
  refresh();
  EXPECT_EQ(row_count(), 3) << "a second refresh finds the same rows";
  // Figures from one endpoint: the sums count, a kind without figures as 0.
  set_statistics(square, 1, 10, 4, 100, 40);
  refresh();
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "4");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_RSIZE), "0");
}

TEST_F(Refresh, EntitiesWithoutADescribedParticipantGetNoRow) {
  add_writer(2, 1);  // no participant record at all
  {
    Monitor* m = registry_.get();
    DDS::EntityKey_t key = participant_key(3);
    // The registry is changed under its description lock. The block ends the guard, so the lock is
    // released before add_writer() and refresh() run.
    MonitorLockGuard guard(&m->description_lock);
    registry_add_participant(m, &key)->alive = true;  // discovered, not described
  }
  // Its participant has a record but no description, the second way to be left without a row.
  add_writer(3, 1);
  refresh();
  EXPECT_EQ(row_count(), 0);
}

// One user data string and the whole text expected in the Entity cell.
struct LabelCase {
  const char* user_data;
  const char* label;
};

TEST_F(Refresh, ParticipantLabelsComeFromUserData) {
  // The cases cover how the parts join: "/" and "talker" give "/talker" with no doubled slash, a
  // name or a namespace can stand alone, an empty namespace adds nothing, and data with neither
  // key leaves the bare word. The last has bytes that are not valid UTF-8, which GTK requires of
  // its text.
  const LabelCase cases[] = {
      {"name=talker;namespace=/;", "Participant (/talker)"},
      {"name=talker", "Participant (talker)"},
      {"namespace=/ns", "Participant (/ns)"},
      {"namespace=;name=x", "Participant (x)"},
      {"vendor=acme", "Participant"},
      {"name=\xff\xfe", "Participant (\\xff\\xfe)"},  // escaped on its way into GTK
  };
  // The six cases take prefixes 10 to 15, which leaves prefix at 16 for the participant with empty
  // user data.
  uint8_t prefix = 10;
  for (const LabelCase& c : cases) add_participant(prefix++, c.user_data);
  add_participant(prefix, "");  // size 0: the cell keeps what it had
  refresh();
  // Walks the cases in the same order again, so prefix ends at 16 once more for the check after
  // the loop.
  prefix = 10;
  for (const LabelCase& c : cases) EXPECT_EQ(cell(participant_key(prefix++), ENTITY_TREE_COL_ENTITY), c.label) << c.user_data;
  EXPECT_EQ(cell(participant_key(prefix), ENTITY_TREE_COL_ENTITY), "Participant");

  // Recomputed on every refresh; empty user data later keeps the old label.
  add_participant(10, "name=listener");
  // Prefix 10 already has a row, and the new user data relabels it instead of adding another.
  refresh();
  EXPECT_EQ(cell(participant_key(10), ENTITY_TREE_COL_ENTITY), "Participant (listener)");
  add_participant(10, "");
  refresh();
  EXPECT_EQ(cell(participant_key(10), ENTITY_TREE_COL_ENTITY), "Participant (listener)");
}

TEST_F(Refresh, RatesDivideByTheFiveSecondPeriodPerPeriodOrInTotal) {
  add_participant(1);
  DataWriterInfo* writer = add_writer(1, 1);
  DataWriterInfo* other = add_writer(1, 2);
  DataReaderInfo* reader = add_reader(1, 3);
  // The arguments after the period of 5 seconds are the total count, the count in the period, the
  // total size and the size in the period.
  set_statistics(writer, 5, 1000, 50, 20000, 5000);
  set_statistics(other, 5, 500, 10, 100, 10);
  set_statistics(reader, 5, 300, 25, 3000, 250);
  refresh();
  expand_all();  // the rows on screen: their counters are current
  // Count in the period over its length: 50 / 5 = 10, and for the size 5000 / 5 = 1000.
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "10");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SSIZE), "1000");
  // A writer fills the S columns and a reader the R columns. The other pair stays empty rather
  // than 0.
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_RCOUNT), "<none>");
  EXPECT_EQ(cell(reader_key(1, 3), ENTITY_TREE_COL_RCOUNT), "5");
  EXPECT_EQ(cell(reader_key(1, 3), ENTITY_TREE_COL_RSIZE), "50");
  // Sums over both writers: (50 + 10) / 5 = 12 for the count and (5000 + 10) / 5 = 1002 for the
  // size.
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "12");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SSIZE), "1002");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_RCOUNT), "5");

  click("cb_show_total");  // refreshes at once
  // The totals are divided by the same 5 seconds: 1000 / 5 = 200 and 20000 / 5 = 4000. The
  // participant shows (1000 + 500) / 5 = 300.
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "200");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SSIZE), "4000");
  EXPECT_EQ(cell(reader_key(1, 3), ENTITY_TREE_COL_RCOUNT), "60");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "300");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_RSIZE), "600");
}

TEST_F(Refresh, BuiltinAndRclInterfacesRowsAreHiddenAndLeftOutOfTheSums) {
  add_participant(1);
  DataWriterInfo* user = add_writer(1, 1, "chatter", "std_msgs::msg::String");
  DataWriterInfo* rcl = add_writer(1, 2, "rt/rosout", "rcl_interfaces::msg::dds_::Log_");
  DataWriterInfo* vendor = add_writer(1, 3, "vendor", "Vendor", true, 0x42);
  DataWriterInfo* lookalike = add_writer(1, 4, "params", "my_rcl_interfaces::Param");
  // Equal figures make a sum tell how many writers went into it: 14 is two of them, 28 is all
  // four.
  for (DataWriterInfo* w : {user, rcl, vendor, lookalike}) set_statistics(w, 1, 0, 7, 0, 70);
  refresh();
  EXPECT_TRUE(shown(writer_key(1, 1)));
  EXPECT_FALSE(shown(writer_key(1, 2))) << "type name begins with rcl_interfaces";
  // The kind byte is part of the key, so the lookup has to name 0x42 too.
  EXPECT_FALSE(shown(writer_key(1, 3, 0x42))) << "kind byte with bit 0x40";
  EXPECT_TRUE(shown(writer_key(1, 4))) << "rcl_interfaces further on in the name";
  EXPECT_EQ(cell(writer_key(1, 2), ENTITY_TREE_COL_SCOUNT), "7") << "its own counters are still written";
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "14");

  // The sums follow the filter: the two rows that appear bring their figures along, 4 * 7 = 28 and
  // 4 * 70 = 280.
  click("cb_builtin");
  EXPECT_TRUE(shown(writer_key(1, 2)));
  EXPECT_TRUE(shown(writer_key(1, 3, 0x42)));
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "28");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SSIZE), "280");
}

TEST_F(Refresh, ShowDisposedHidesAndShowsGoneEntitiesAtOnce) {
  add_participant(1);
  add_writer(1, 1);
  DataWriterInfo* gone_writer = add_writer(1, 2, "Square", "Shape", false);
  // Has figures on purpose, so that a sum which wrongly counted it would read 4.
  set_statistics(gone_writer, 1, 0, 4, 0, 40);
  add_participant(2, "", false);
  // The reader itself is alive. It disappears solely because its participant is gone.
  add_reader(2, 1);
  refresh();
  EXPECT_TRUE(shown(writer_key(1, 1)));
  EXPECT_FALSE(shown(writer_key(1, 2)));
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "<none>")
      << "a writer that left has no current figures to count";
  EXPECT_FALSE(shown(participant_key(2)));
  EXPECT_FALSE(shown(reader_key(2, 1))) << "a hidden participant hides its subtree";

  // No refresh() follows the clicks, so the toggle itself has to update what is shown, in both
  // directions.
  click("cb_show_disposed");
  EXPECT_TRUE(shown(writer_key(1, 2)));
  EXPECT_TRUE(shown(participant_key(2)));
  EXPECT_TRUE(shown(reader_key(2, 1)));
  click("cb_show_disposed");
  EXPECT_FALSE(shown(writer_key(1, 2)));
  EXPECT_FALSE(shown(participant_key(2)));
}

// After a kill -9 the statistics stop long before the lease ends, and the
// last figures must not pass for current ones: the cells empty, and the
// participant's sums leave them out; a writer that left shows none either,
// also with "Show disposed entity".
TEST_F(Refresh, FiguresOlderThanTwoPeriodsOrOfEntitiesThatLeftAreNotShown) {
  add_participant(1);
  DataWriterInfo* silent = add_writer(1, 1);
  DataWriterInfo* current = add_writer(1, 2);
  DataWriterInfo* gone = add_writer(1, 3);
  set_statistics(silent, 1, 0, 7, 0, 70);
  set_statistics(current, 1, 0, 5, 0, 50);
  set_statistics(gone, 1, 0, 3, 0, 30);
  refresh();
  expand_all();  // the rows on screen: their counters are current
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "7");
  // 7 + 5 + 3 = 15, the starting point from which the silent and the departed writer drop out
  // below.
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "15");

  {
    MonitorLockGuard guard(&registry_->statistics_lock);
    // The limit is two periods of 1 second, 2000 ms, so 2001 puts the figures just past it without
    // any waiting. The field is changed under the statistics lock.
    silent->statistics_ms -= 2001;  // its publisher was killed
  }
  // Its figures are still recent, so it is the cleared alive flag alone that empties the cells.
  gone->alive = false;
  // One click does two jobs here: it refreshes, and it keeps the departed writer's row on show so
  // that its empty cell can be told from a hidden row.
  click("cb_show_disposed");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "<none>");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SSIZE), "<none>");
  EXPECT_EQ(cell(writer_key(1, 3), ENTITY_TREE_COL_SCOUNT), "<none>");
  EXPECT_TRUE(shown(writer_key(1, 3)));
  EXPECT_EQ(cell(writer_key(1, 2), ENTITY_TREE_COL_SCOUNT), "5");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "5") << "only current figures add up";

  // New figures count as current again, and the sum becomes 9 + 5 = 14.
  set_statistics(silent, 1, 0, 9, 0, 90);  // it comes back
  refresh();
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "9");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "14");
}

TEST_F(Refresh, AnEntityThatReturnsGetsItsOldRowBack) {
  add_participant(1);
  DataWriterInfo* writer = add_writer(1, 1);
  refresh();
  writer->alive = false;
  refresh();
  EXPECT_FALSE(shown(writer_key(1, 1)));
  writer->alive = true;
  refresh();
  EXPECT_TRUE(shown(writer_key(1, 1)));
  // The participant and the writer. The hidden row was kept and reused, where a newly inserted one
  // would make three.
  EXPECT_EQ(row_count(), 2);
}

TEST_F(Refresh, ATypelessWriterAndABadPeriodAreReportedOnEveryRefresh) {
  add_participant(1);
  DataWriterInfo* typeless = add_writer(1, 1);
  // The name is released before the pointer is cleared, since nothing else here refers to it
  // afterwards.
  free(typeless->description->type_name);
  typeless->description->type_name = nullptr;
  DataReaderInfo* reader = add_reader(1, 2);
  // A period of 0 cannot serve as a divisor, so the refresh logs an error and leaves the counter
  // cells alone.
  set_statistics(reader, 0, 100, 10, 1000, 100);
  refresh();
  refresh();
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_ENTITY), "<no row>");
  EXPECT_EQ(cell(reader_key(1, 2), ENTITY_TREE_COL_RCOUNT), "<none>") << "counters unchanged";
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_RCOUNT), "<none>") << "no figures to count";
  // Two refreshes give the same two lines each. Nothing suppresses the repeats, and the writer's
  // line comes before the reader's.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"WARN EntityInfo type_name is NULL", "ERROR EntityInfo Invalid period",
                                                     "WARN EntityInfo type_name is NULL",
                                                     "ERROR EntityInfo Invalid period"}));
}

// The counters of writers and readers are written while their rows are on
// screen: a collapsed participant's rows keep what they showed, and get
// the latest figures as soon as the user expands it.
TEST_F(Refresh, CountersOffScreenAreWrittenWhenTheirRowsComeOnScreen) {
  add_participant(1, "name=talker");
  DataWriterInfo* writer = add_writer(1, 1);
  set_statistics(writer, 1, 10, 3, 100, 30);
  refresh();
  // Makes sure the view itself is on screen. Otherwise the stale counters below could not be put
  // down to the collapsed participant.
  ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(view())));
  set_statistics(writer, 1, 20, 7, 300, 70);
  refresh();
  // The 3 was left by the first refresh, while the record already holds 7.
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "3") << "collapsed: not written";
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "7") << "participant rows always are";

  // No refresh() comes between this and the checks: expanding alone must bring in the pending
  // figures.
  expand_all();
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "7");
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SSIZE), "70");
  set_statistics(writer, 1, 30, 9, 400, 90);
  refresh();
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SCOUNT), "9") << "on screen: written by the refresh";
}

namespace {

// The texts of one column of the view's model, top level (parent null) or
// under parent, in the order shown.
std::vector<std::string> shown_column(GtkTreeModel* model, GtkTreeIter* parent, int column) {
  std::vector<std::string> texts;
  GtkTreeIter iter;
  // A null parent makes iter_children start at the first top-level row. An empty level returns
  // false, so the result is an empty vector.
  for (bool more = gtk_tree_model_iter_children(model, &iter, parent); more; more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    // For a string column GTK hands out a copy that the caller must free. An empty cell gives
    // null, which is recorded as "".
    gtk_tree_model_get(model, &iter, column, &text, -1);
    texts.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  return texts;
}

}  // namespace

// Every column sorts; counters as numbers; rows that sort alike keep one
// order (participants by label, then key), whatever order they came in.
TEST_F(Refresh, EveryColumnSortsStablyAndCountersAsNumbers) {
  // Added in an order that is wrong by label and, for the two betas, by key, so that insertion
  // order cannot pass for sorting.
  add_participant(2, "name=beta");
  add_participant(1, "name=beta");
  add_participant(3, "name=alpha");
  DataWriterInfo* nine = add_writer(1, 1);
  DataWriterInfo* ten = add_writer(1, 2);
  set_statistics(nine, 1, 100, 9, 100, 9);
  set_statistics(ten, 1, 100, 10, 100, 10);
  refresh();
  // Sorting happens in the model of the view. The order of rows in store() is a separate matter.
  GtkTreeModel* sorted = gtk_tree_view_get_model(view());
  const DDS::EntityKey_t first_key = participant_key(1);
  const std::string first = entity_key_tostr(&first_key);
  EXPECT_EQ(shown_column(sorted, nullptr, ENTITY_TREE_COL_ENTITY),
            (std::vector<std::string>{"Participant (alpha)", "Participant (beta)", "Participant (beta)"}))
      << "by Type (empty for participants), then label";
  // Index 0 is alpha, so index 1 is the first of the two equal labels and must be the one with the
  // lower key.
  EXPECT_EQ(shown_column(sorted, nullptr, ENTITY_TREE_COL_ENTITY_ID)[1], first) << "then key";

  // 9 and 10 tell the two kinds of sorting apart: as text, "10" would come before "9".
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(sorted), ENTITY_TREE_COL_SCOUNT, GTK_SORT_ASCENDING);
  GtkTreeIter beta;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(sorted, &beta, nullptr, 2)) << "alpha and the other beta have no figures";
  EXPECT_EQ(shown_column(sorted, &beta, ENTITY_TREE_COL_SCOUNT), (std::vector<std::string>{"9", "10"}));
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(sorted), ENTITY_TREE_COL_SCOUNT, GTK_SORT_DESCENDING);
  // The iterator is fetched anew because the sort moved the row: with descending order the
  // participant that has figures goes from index 2 to index 0.
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(sorted, &beta, nullptr, 0));
  EXPECT_EQ(shown_column(sorted, &beta, ENTITY_TREE_COL_SCOUNT), (std::vector<std::string>{"10", "9"}));
}

// Many endpoints arriving at once under a participant already shown are
// taken in with it hidden for the while: afterwards it is shown and
// expanded as before, every new row is there, and the cursor elsewhere has
// not moved.
TEST_F(Refresh, ABurstOfEndpointsUnderAShownParticipantKeepsItsExpansionAndTheCursor) {
  add_participant(1, "name=busy");
  add_participant(2, "name=quiet");
  add_writer(1, 1);
  add_writer(2, 1);
  refresh();
  expand_all();
  GtkTreeModel* sorted = gtk_tree_view_get_model(view());
  // Index 1, since "busy" sorts before "quiet". The burst goes to the row above the cursor, where
  // a disturbance of the selection would show.
  GtkTreePath* quiet = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_view_set_cursor(view(), quiet, nullptr, FALSE);
  // Adds 39 writers to the one already there, which makes the 40 children counted below.
  for (uint32_t entity = 2; entity <= 40; ++entity) add_writer(1, entity);
  refresh();
  GtkTreeIter busy;
  GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
  ASSERT_TRUE(gtk_tree_model_get_iter(sorted, &busy, first));
  EXPECT_EQ(gtk_tree_model_iter_n_children(sorted, &busy), 40);
  // Rows that are hidden and shown again come back collapsed in a GTK tree view, so the expansion
  // has to be restored by the refresh.
  EXPECT_TRUE(gtk_tree_view_row_expanded(view(), first));
  GtkTreePath* cursor = nullptr;
  // GTK allocates this path for the caller, or leaves it null if there is no cursor, hence the
  // check before comparing and the free after it.
  gtk_tree_view_get_cursor(view(), &cursor, nullptr);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(gtk_tree_path_compare(cursor, quiet), 0);
  gtk_tree_path_free(cursor);
  gtk_tree_path_free(first);
  gtk_tree_path_free(quiet);
}

// The endpoints of a participant that leaves go before the participant
// does: many of them hidden at once under a shown, expanded participant are
// taken out with it hidden for the while, and it stays shown and expanded
// with the endpoints still alive; the cursor elsewhere has not moved.
TEST_F(Refresh, ManyEndpointsLeavingUnderAShownParticipantKeepItsExpansionAndTheCursor) {
  add_participant(1, "name=leaving");
  add_participant(2, "name=quiet");
  std::vector<DataWriterInfo*> writers;
  for (uint32_t entity = 1; entity <= 40; ++entity) writers.push_back(add_writer(1, entity));
  add_writer(2, 1);
  refresh();
  expand_all();
  GtkTreePath* quiet = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_view_set_cursor(view(), quiet, nullptr, FALSE);
  for (size_t i = 1; i < writers.size(); ++i) writers[i]->alive = false;
  refresh();
  EXPECT_TRUE(shown(participant_key(1)));
  EXPECT_TRUE(shown(writer_key(1, 1)));
  EXPECT_FALSE(shown(writer_key(1, 2)));
  EXPECT_FALSE(shown(writer_key(1, 40)));
  GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
  EXPECT_TRUE(gtk_tree_view_row_expanded(view(), first));
  GtkTreeIter leaving;
  ASSERT_TRUE(gtk_tree_model_get_iter(gtk_tree_view_get_model(view()), &leaving, first));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(view()), &leaving), 1);
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(view(), &cursor, nullptr);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(gtk_tree_path_compare(cursor, quiet), 0);
  gtk_tree_path_free(cursor);
  gtk_tree_path_free(first);
  gtk_tree_path_free(quiet);
}

// On a domain whose nodes restart, participants come, leave and are
// released without end: once they are gone, the refresh keeps nothing of
// them (what it keeps between refreshes would otherwise grow for good, and
// every refresh would walk it).
TEST_F(Refresh, ParticipantsThatCameAndWereReleasedLeaveNothingBehind) {
  registry_->retention_ms = 1000;
  add_participant(200, "name=stays");
  add_writer(200, 1);
  for (uint8_t prefix = 1; prefix <= 100; ++prefix) {
    DomainParticipantInfo* participant = add_participant(prefix);
    DataWriterInfo* writer = add_writer(prefix, 1);
    DataReaderInfo* reader = add_reader(prefix, 2);
    refresh();
    ASSERT_TRUE(shown(writer_key(prefix, 1)));
    const int64_t long_ago = registry_now_ms() - 2000;
    {
      MonitorLockGuard guard(&registry_->description_lock);
      registry_set_alive(registry_.get(), participant, false, long_ago);
      registry_set_alive(registry_.get(), writer, false, long_ago);
      registry_set_alive(registry_.get(), reader, false, long_ago);
    }
    refresh();
  }
  refresh();
  EXPECT_EQ(row_count(), 2);
  const RefreshScratch& scratch = ui_.entity_tree->state->scratch;
  EXPECT_EQ(scratch.writers_by_prefix.size(), 1u);
  EXPECT_EQ(scratch.readers_by_prefix.size(), 0u);
}

// A refresh takes the rows the previous one found for the same endpoints in
// the same order; an endpoint released and discovered again under its key,
// in another place among its participant's endpoints, gets a row of its own
// with its new texts and figures, and the rows after it stay theirs.
TEST_F(Refresh, AnEndpointReleasedAndDiscoveredAgainGetsARowOfItsOwn) {
  registry_->retention_ms = 1000;
  add_participant(1);
  add_writer(1, 1);
  DataWriterInfo* leaving = add_writer(1, 2, "Circle");
  add_reader(1, 3);
  refresh();
  refresh();
  {
    MonitorLockGuard guard(&registry_->description_lock);
    registry_set_alive(registry_.get(), leaving, false, registry_now_ms() - 2000);
  }
  refresh();
  EXPECT_EQ(cell(writer_key(1, 2), ENTITY_TREE_COL_TOPIC), "<no row>");
  set_statistics(add_writer(1, 2, "Triangle"), 1, 0, 4, 0, 40);
  refresh();
  refresh();
  EXPECT_EQ(cell(writer_key(1, 2), ENTITY_TREE_COL_TOPIC), "Triangle");
  EXPECT_EQ(cell(writer_key(1, 2), ENTITY_TREE_COL_SCOUNT), "4");
  EXPECT_EQ(cell(participant_key(1), ENTITY_TREE_COL_SCOUNT), "4");
  EXPECT_EQ(row_count(), 4);
}

// The store makes a writer's or reader's Entity, EntityId, Type and Topic
// cells from the text its row index keeps for every row of that type and
// topic: rows that stay read theirs as rows of the same topic go, and a row
// made after the last of them went reads its own.
TEST_F(Refresh, RowsOfOneTopicReadTheirCellsWhileOthersOfItGo) {
  registry_->retention_ms = 1000;
  add_participant(1);
  add_participant(2);
  DataWriterInfo* leaving = add_writer(1, 1, "Circle", "Round");
  DataReaderInfo* staying = add_reader(2, 2, "Circle", "Round");
  DataWriterInfo* last = add_writer(2, 3, "Circle", "Round");
  refresh();
  const auto depart = [&](auto* record) {
    MonitorLockGuard guard(&registry_->description_lock);
    registry_set_alive(registry_.get(), record, false, registry_now_ms() - 2000);
  };
  depart(leaving);
  refresh();
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_TOPIC), "<no row>");
  for (int column : {ENTITY_TREE_COL_TYPE, ENTITY_TREE_COL_TOPIC}) {
    EXPECT_EQ(cell(reader_key(2, 2), column), column == ENTITY_TREE_COL_TYPE ? "Round" : "Circle");
    EXPECT_EQ(cell(writer_key(2, 3), column), column == ENTITY_TREE_COL_TYPE ? "Round" : "Circle");
  }
  EXPECT_EQ(cell(reader_key(2, 2), ENTITY_TREE_COL_ENTITY), "DataReader");
  EXPECT_EQ(cell(writer_key(2, 3), ENTITY_TREE_COL_ENTITY_ID), entity_key_tostr(&last->key));

  depart(last);
  depart(staying);
  refresh();
  EXPECT_EQ(row_count(), 2);
  add_writer(1, 4, "Circle", "Oval");
  refresh();
  EXPECT_EQ(cell(writer_key(1, 4), ENTITY_TREE_COL_TYPE), "Oval");
  EXPECT_EQ(cell(writer_key(1, 4), ENTITY_TREE_COL_TOPIC), "Circle");
  EXPECT_EQ(cell(writer_key(1, 4), ENTITY_TREE_COL_ENTITY), "DataWriter");
}

// Expanding every participant runs from the main loop in slices and ends
// with each of them expanded; a collapse ends one under way.
TEST_F(Refresh, ExpandingEveryParticipantRunsFromTheMainLoopUntilEachIsExpanded) {
  for (uint8_t prefix = 1; prefix <= 30; ++prefix) {
    add_participant(prefix);
    add_writer(prefix, 1);
  }
  add_participant(40);  // no rows to show under it
  refresh();
  GtkTreeModel* model = gtk_tree_view_get_model(view());
  auto expanded = [&] {
    int count = 0;
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
      GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
      count += gtk_tree_view_row_expanded(view(), path) ? 1 : 0;
      gtk_tree_path_free(path);
    }
    return count;
  };
  entity_tree_expand_all(ui_.entity_tree);
  EXPECT_TRUE(entity_tree_expanding(ui_.entity_tree));
  EXPECT_EQ(expanded(), 0);
  while (entity_tree_expanding(ui_.entity_tree)) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(expanded(), 30);

  entity_tree_collapse_all(ui_.entity_tree);
  EXPECT_EQ(expanded(), 0);
  entity_tree_expand_all(ui_.entity_tree);
  entity_tree_collapse_all(ui_.entity_tree);
  EXPECT_FALSE(entity_tree_expanding(ui_.entity_tree));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(expanded(), 0);
}

// Type-ahead finds a row by part of its Entity, Topic or Type, in any case.
TEST_F(Refresh, TypeAheadMatchesEntityTopicOrType) {
  add_participant(1, "name=talker");
  add_writer(1, 1, "rt/chatter", "std_msgs::msg::dds_::String_");
  refresh();
  GtkTreeModel* sorted = gtk_tree_view_get_model(view());
  // GTK's convention is inverted: a search function returns FALSE when the row matches.
  // EXPECT_FALSE below therefore means found.
  GtkTreeViewSearchEqualFunc matches_not = gtk_tree_view_get_search_equal_func(view());
  GtkTreeIter participant, writer;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(sorted, &participant));
  ASSERT_TRUE(gtk_tree_model_iter_children(sorted, &writer, &participant));
  // The Type column is passed in each call, so hits on Entity and Topic show that the function
  // looks beyond the column it is given.
  EXPECT_FALSE(matches_not(sorted, ENTITY_TREE_COL_TYPE, "TALK", &participant, nullptr)) << "its Entity";
  EXPECT_FALSE(matches_not(sorted, ENTITY_TREE_COL_TYPE, "rt/ch", &writer, nullptr)) << "its Topic";
  EXPECT_FALSE(matches_not(sorted, ENTITY_TREE_COL_TYPE, "string_", &writer, nullptr)) << "its Type";
  EXPECT_TRUE(matches_not(sorted, ENTITY_TREE_COL_TYPE, "listener", &writer, nullptr));
}

// Writes only what changed: an unchanged registry causes no store signal.
TEST_F(Refresh, AnUnchangedRegistryWritesNoCell) {
  add_participant(1, "name=talker");
  DataWriterInfo* writer = add_writer(1, 1);
  add_reader(1, 2);
  set_statistics(writer, 1, 10, 3, 100, 30);
  refresh();
  // Rows on screen have their counters written by a refresh, so the zero below is not just the
  // effect of a collapsed participant. Expanding comes before the handler is connected, so its own
  // writes are not counted.
  expand_all();
  int changes = 0;
  // The swapped form passes &changes as the first argument, which is the one the lambda takes. The
  // plus turns the lambda into a function pointer, as the callback cast needs.
  gulong handler = g_signal_connect_swapped(store(), "row-changed", G_CALLBACK(+[](int* n) { ++*n; }), &changes);
  refresh();
  EXPECT_EQ(changes, 0);
  // Just the count in the period differs, 3 before and 4 now. The sizes stay equal, so their cells
  // must cause no signal.
  set_statistics(writer, 1, 10, 4, 100, 30);
  refresh();
  EXPECT_EQ(changes, 2) << "the writer's scount and the participant's sum";
  EXPECT_EQ(cell(writer_key(1, 1), ENTITY_TREE_COL_SSIZE), "30");
  // The handler points at a local variable, so it must not remain connected once the test returns.
  g_signal_handler_disconnect(store(), handler);
}

TEST_F(Refresh, ShowEntityIdShowsTheColumnWithoutTouchingRows) {
  add_participant(1);
  refresh();
  int changes = 0;
  gulong handler = g_signal_connect_swapped(store(), "row-changed", G_CALLBACK(+[](int* n) { ++*n; }), &changes);
  // Toggling acts on the view's column alone. The counter proves that no row in the store is
  // rewritten, in either direction.
  click("cb_entity_id");
  EXPECT_TRUE(gtk_tree_view_column_get_visible(ui_.entity_tree->entity_id_column));
  click("cb_entity_id");
  EXPECT_FALSE(gtk_tree_view_column_get_visible(ui_.entity_tree->entity_id_column));
  EXPECT_EQ(changes, 0);
  g_signal_handler_disconnect(store(), handler);
}

// A refresh that makes more rows than one part holds (1,500) makes the rest
// from the main loop; a refresh that comes before the rest has been made
// reads the registry again and makes each row once.
TEST_F(Refresh, ManyNewRowsAreMadeInPartsFromTheMainLoopEachOnce) {
  constexpr int kParticipants = 16;  // a batch: 1,616 rows
  constexpr uint32_t kWriters = 100;
  auto add_batch = [this](int first) {
    for (int p = first; p < first + kParticipants; ++p) {
      add_participant(static_cast<uint8_t>(p));
      for (uint32_t e = 1; e <= kWriters; ++e)
        add_writer(static_cast<uint8_t>(p), e, ("topic_" + std::to_string(p * 1000 + e)).c_str());
    }
  };
  auto drain = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  };
  const int batch = kParticipants * (1 + static_cast<int>(kWriters));
  add_batch(1);
  refresh();
  drain();
  EXPECT_EQ(row_count(), batch);
  add_batch(1 + kParticipants);
  refresh();
  refresh();
  drain();
  EXPECT_EQ(row_count(), 2 * batch);
  for (int p = 1; p <= 2 * kParticipants; ++p) {
    GtkTreeIter parent;
    ASSERT_TRUE(find_row(participant_key(static_cast<uint8_t>(p)), &parent));
    EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store()), &parent), static_cast<int>(kWriters));
  }
  EXPECT_EQ(cell(writer_key(2 * kParticipants, kWriters), ENTITY_TREE_COL_TOPIC),
            "topic_" + std::to_string(2 * kParticipants * 1000 + kWriters));
}

}  // namespace
