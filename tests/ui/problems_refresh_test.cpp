// The Problems page and the participants' Problems cells driven by the
// analysis of a registry: a reliability conflict listed with both endpoints
// and both values, gone at the next refresh once an endpoint is no longer
// alive, and a listed problem landing on its writer in the entity tree.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "gui_fixture.h"
#include "monitor/entity_key.h"
#include "ui/problems/problem_rows.h"
#include "ui/problems/problems_page.h"
#include "ui/zomlet_ui.h"

namespace {

// Unlike a test that hands rows to the page, this one fills the registry and lets the analysis
// find the problems, so registry, page and entity tree are checked together.
class ProblemsRefresh : public EntityTreeTest {
 protected:
  void refresh_all() {
    // The tree is refreshed first, so the participants' rows exist when their problem counts are
    // written.
    refresh();
    problems_refresh(ui_.problems, ui_.entity_tree, registry_.get());
  }
  GtkTreeModel* page_model() {
    return GTK_TREE_MODEL(gtk_builder_get_object(ui_.builder, "problems_store"));
  }
  // Rows are addressed by position in the store, and a position past the end gives "<no row>",
  // which the tests use to see that the list is empty.
  std::string page_cell(int row, int column) {
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_nth_child(page_model(), &iter, nullptr, row)) return "<no row>";
    gchar* text = nullptr;
    gtk_tree_model_get(page_model(), &iter, column, &text, -1);
    std::string result = text != nullptr ? text : "<none>";
    g_free(text);
    return result;
  }
  std::string tab() {
    return gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(ui_.builder, "problems_tab_label")));
  }
};

// Follows one conflict through its life: listed, selected, joined by a second failed rule, then
// gone.
TEST_F(ProblemsRefresh, AConflictIsListedUntilAnEndpointLeavesAndLandsOnItsWriter) {
  DomainParticipantInfo* sensor = add_participant(1, "name=sensor;namespace=/;");
  DomainParticipantInfo* logger = add_participant(2, "name=logger;namespace=/;");
  DomainParticipantInfo* quiet = add_participant(3, "name=quiet;namespace=/;");
  DataWriterInfo* writer = add_writer(1, 1, "demo/reading", "Reading");
  writer->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  DataReaderInfo* reader = add_reader(2, 1, "demo/reading", "Reading");
  reader->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  // A second reader of the same topic and type that asks only for best effort, which the writer
  // offers. It shows that the rule compares values and does not list every pair.
  DataReaderInfo* matching = add_reader(3, 1, "demo/reading", "Reading");
  matching->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  refresh_all();

  ASSERT_EQ(problems_page_count(ui_.problems), 1u) << "the best-effort reader matches";
  EXPECT_EQ(tab(), "Problems (1)");
  EXPECT_EQ(page_cell(0, PROBLEMS_COL_ENDPOINTS), "Participant (/sensor) writer\nParticipant (/logger) reader");
  EXPECT_EQ(page_cell(0, PROBLEMS_COL_TOPIC), "demo/reading");
  EXPECT_EQ(page_cell(0, PROBLEMS_COL_TYPE), "Reading");
  EXPECT_EQ(page_cell(0, PROBLEMS_COL_RULES), "Reliability: offered BEST_EFFORT, requested RELIABLE");
  // The one problem counts for both its participants, while the third, whose reader matches, keeps
  // an empty cell.
  EXPECT_EQ(cell(sensor->key, ENTITY_TREE_COL_PROBLEMS), "1");
  EXPECT_EQ(cell(logger->key, ENTITY_TREE_COL_PROBLEMS), "1");
  EXPECT_EQ(cell(quiet->key, ENTITY_TREE_COL_PROBLEMS), "<none>");

  // Selecting by path emits the selection's signal at once, so the target can be checked without
  // running the main loop.
  GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
  gtk_tree_selection_select_path(
      gtk_tree_view_get_selection(GTK_TREE_VIEW(gtk_builder_get_object(ui_.builder, "problems_view"))), first);
  gtk_tree_path_free(first);
  EXPECT_EQ(ui_.target, writer) << "the writer is selected in the entity tree";

  // A second failed rule appears on the same row, one line each.
  reader->description->qos.durability.kind = DDS::TRANSIENT_LOCAL_DURABILITY_QOS;
  // The writer still offers volatile durability, so the changed request fails a second rule. The
  // pair of endpoints is the same, so the count stays at 1 and only the rules text grows.
  refresh_all();
  ASSERT_EQ(problems_page_count(ui_.problems), 1u);
  const std::string rules = page_cell(0, PROBLEMS_COL_RULES);
  EXPECT_NE(rules.find("Reliability: offered BEST_EFFORT, requested RELIABLE"), std::string::npos) << rules;
  // The leading line break proves that the durability rule starts a line of its own after another
  // one.
  EXPECT_NE(rules.find("\nDurability: offered VOLATILE, requested TRANSIENT_LOCAL"), std::string::npos) << rules;

  {
    // Marking the reader as not alive is enough: the record stays in the registry, and the refresh
    // must leave it out.
    MonitorLockGuard guard(&registry_->description_lock);
    reader->alive = false;  // lease expired, or disposed
  }
  refresh_all();
  EXPECT_EQ(problems_page_count(ui_.problems), 0u);
  EXPECT_EQ(page_cell(0, PROBLEMS_COL_RULES), "<no row>");
  EXPECT_EQ(tab(), "Problems");
  EXPECT_EQ(cell(sensor->key, ENTITY_TREE_COL_PROBLEMS), "<none>");
  EXPECT_EQ(cell(logger->key, ENTITY_TREE_COL_PROBLEMS), "<none>");
}

// Puts malformed bytes in a participant name, a topic and a type: \xff and \xfe never occur in
// UTF-8, \xc3 lacks the continuation byte it calls for, and \x80 is a continuation byte with no
// lead.
TEST_F(ProblemsRefresh, NamesFromTheNetworkReachTheViewAsValidUtf8) {
  add_participant(1, "name=\xff\xfe;namespace=/;");
  add_participant(2);
  DataWriterInfo* writer = add_writer(1, 1, "bad\xc3(topic", "T\x80pe");
  writer->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  DataReaderInfo* reader = add_reader(2, 1, "bad\xc3(topic", "T\x80pe");
  reader->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  refresh_all();
  // Makes sure the row exists, as the marker for a missing row is itself valid UTF-8 and would
  // pass the loop below.
  ASSERT_EQ(problems_page_count(ui_.problems), 1u);
  for (int column = 0; column < PROBLEMS_COLUMNS; ++column) {
    const std::string text = page_cell(0, column);
    EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << column << ": " << text;
  }
  // The bad byte appears as the four characters \xc3, and the parenthesis after it is kept, not
  // swallowed as part of a broken sequence.
  EXPECT_EQ(page_cell(0, PROBLEMS_COL_TOPIC), "bad\\xc3(topic");
}

// The window's refresh, its steps run from the main loop: the analysis on a
// thread of its own, the participants whose rows a later part of the
// refresh makes counted in the same refresh (a participant's reliable
// reader against one best-effort writer), not only at the next one.
TEST_F(ProblemsRefresh, TheWindowsRefreshCountsTheRowsItsLaterPartsMake) {
  constexpr int kParticipants = 20;  // 20 x 102 rows: made in parts
  for (int p = 1; p <= kParticipants; ++p) {
    const auto prefix = static_cast<uint8_t>(p);
    add_participant(prefix);
    for (uint32_t e = 1; e <= 100; ++e) add_writer(prefix, e, ("topic_" + std::to_string(p * 1000 + e)).c_str());
    add_reader(prefix, 1, "demo/reading", "Reading")->description->qos.reliability.kind =
        DDS::RELIABLE_RELIABILITY_QOS;
  }
  const auto source = static_cast<uint8_t>(kParticipants + 1);
  add_participant(source);
  add_writer(source, 1, "demo/reading", "Reading")->description->qos.reliability.kind =
      DDS::BEST_EFFORT_RELIABILITY_QOS;

  auto counted = [&] {
    for (int p = 1; p <= kParticipants; ++p)
      if (cell(participant_key(static_cast<uint8_t>(p)), ENTITY_TREE_COL_PROBLEMS) != "1") return false;
    return cell(participant_key(source), ENTITY_TREE_COL_PROBLEMS) == std::to_string(kParticipants);
  };
  zomlet_ui_refresh(&ui_);
  // The main loop wakes at least every 50 ms to look.
  const guint waker = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!counted() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(waker);
  EXPECT_TRUE(counted());
  EXPECT_EQ(problems_page_count(ui_.problems), static_cast<size_t>(kParticipants));
  EXPECT_EQ(tab(), "Problems (" + std::to_string(kParticipants) + ")");
}

}  // namespace
