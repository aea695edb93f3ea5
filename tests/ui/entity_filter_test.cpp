// The filter bar of the entity tree: the text, "Problems only" and the
// count label, on the real window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "monitor/entity_key.h"
#include "support/dds_env.h"
#include "ui/entity_tree/entity_filter.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "ui/problems/problem_rows.h"

namespace {

// Fills the registry with four participants and five endpoints, works the filter bar as a user
// would, and compares the rows left in the tree and the count label. Typed text takes effect only
// after the search entry's delay, so type() runs the main loop until the filter has it. The
// problems filter depends on the problems page, which is why refresh_all refreshes the tree and
// then the page. One pair of endpoints disagrees on reliability and supplies the single problem.
class EntityFilterTest : public EntityTreeTest {
 protected:
  // /talker: writer rt/chatter, reader rt/parameter_events; /sensor: writer
  // demo/reading (best effort); /logger: reader demo/reading (reliable);
  // an unnamed participant with a reader of plain/temperature.
  void fill() {
    add_participant(1, "name=talker;namespace=/;");
    add_writer(1, 1, "rt/chatter", "std_msgs::msg::dds_::String_");
    add_reader(1, 2, "rt/parameter_events", "rcl_msgs::msg::dds_::ParameterEvent_");
    add_participant(2, "name=sensor;namespace=/;");
    // Set on the returned record before the first refresh. The writer offers less than the
    // reliable reader of the same topic asks for, which makes the one problem of this setup.
    add_writer(2, 1, "demo/reading", "Demo::Reading")->description->qos.reliability.kind =
        DDS::BEST_EFFORT_RELIABILITY_QOS;
    add_participant(3, "name=logger;namespace=/;");
    add_reader(3, 1, "demo/reading", "Demo::Reading")->description->qos.reliability.kind =
        DDS::RELIABLE_RELIABILITY_QOS;
    add_participant(4);
    add_reader(4, 1, "plain/temperature", "Plain::Temperature");
    refresh_all();
  }
  void refresh_all() {
    refresh();
    problems_refresh(ui_.problems, ui_.entity_tree, registry_.get(), ui_.problems_analysis);
  }
  // Types text into the entry as a user would and waits for the search
  // entry's pause.
  void type(const char* text) {
    GtkEntry* entry = GTK_ENTRY(gtk_builder_get_object(ui_.builder, "entity_filter_entry"));
    ASSERT_NE(entry, nullptr);
    gtk_entry_set_text(entry, text);
    // The filter stores its text case-folded, so the wait has to compare with the folded form;
    // "STRING_" would otherwise never be equal.
    gchar* folded = g_utf8_casefold(text, -1);
    // The search entry signals after a pause in the typing.
    ASSERT_TRUE(zomlet_test::wait_until([&] {
      // Does not block, so the entry's timer gets its turn while wait_until still notices its own
      // time limit.
      g_main_context_iteration(nullptr, FALSE);
      return ui_.entity_tree->state->filter.needle == folded;
    }));
    g_free(folded);
  }
  // The keys of every row shown, in store order.
  std::vector<std::string> shown_rows() {
    std::vector<std::string> rows;
    const DDS::EntityKey_t keys[] = {participant_key(1), writer_key(1, 1), reader_key(1, 2), participant_key(2),
                                     writer_key(2, 1),   participant_key(3), reader_key(3, 1), participant_key(4),
                                     reader_key(4, 1)};
    // Parallel to keys, and limited to what fill() adds; tests that add further entities ask
    // shown() for them directly.
    static const char* const kNames[] = {"p1", "p1.w1", "p1.r2", "p2", "p2.w1", "p3", "p3.r1", "p4", "p4.r1"};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
      if (shown(keys[i])) rows.push_back(kNames[i]);
    return rows;
  }
  std::string label() {
    return gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(ui_.builder, "entity_count_label")));
  }
  std::string domain() { return std::to_string(zomlet_test::test_domain_id()); }
};

using Rows = std::vector<std::string>;

// A text to type, the rows that must remain, and the reason printed when they do not.
struct TextCase {
  const char* text;
  Rows shown;
  const char* why;
};

TEST_F(EntityFilterTest, TextKeepsEndpointsByTopicTypeOrParticipantAndTheirParticipants) {
  fill();
  expand_all();
  const TextCase cases[] = {
      {"", {"p1", "p1.w1", "p1.r2", "p2", "p2.w1", "p3", "p3.r1", "p4", "p4.r1"}, "no text: every row"},
      {"rt/ch", {"p1", "p1.w1"}, "a part of a topic; the participant's other endpoint goes"},
      {"STRING_", {"p1", "p1.w1"}, "a type, whatever the case"},
      {"demo::reading", {"p2", "p2.w1", "p3", "p3.r1"}, "both participants of one type"},
      {"/talker", {"p1", "p1.w1", "p1.r2"}, "a participant's label keeps all its endpoints"},
      {"participant", {"p1", "p1.w1", "p1.r2", "p2", "p2.w1", "p3", "p3.r1", "p4", "p4.r1"},
       "every label holds it"},
      {"01010101", {}, "keys are not searched while the EntityId column is hidden"},
      {"no such thing", {}, "nothing"},
  };
  for (const TextCase& c : cases) {
    type(c.text);
    EXPECT_EQ(shown_rows(), c.shown) << c.text << ": " << c.why;
  }
  type("04040404");
  EXPECT_EQ(shown_rows(), Rows{}) << "not yet";
  // No text is typed here: showing the column must itself run the filter again, and hiding it
  // below must undo that.
  click("cb_entity_id");
  EXPECT_EQ(shown_rows(), (Rows{"p4", "p4.r1"})) << "with Show entity id the key is searched at once";
  click("cb_entity_id");
  EXPECT_EQ(shown_rows(), Rows{});
}

TEST_F(EntityFilterTest, ARowThatComesLaterIsFilteredAsItArrives) {
  fill();
  type("chatter");
  // Matches by its topic and so must bring back its participant, which the text had hidden; the
  // writer after it shares the type but not the word, and stays hidden.
  add_reader(3, 2, "rt/chatter", "std_msgs::msg::dds_::String_");
  add_writer(3, 3, "rt/other", "std_msgs::msg::dds_::String_");
  refresh();
  EXPECT_TRUE(shown(reader_key(3, 2)));
  EXPECT_TRUE(shown(participant_key(3))) << "its participant comes back with it";
  EXPECT_FALSE(shown(writer_key(3, 3)));
  EXPECT_FALSE(shown(reader_key(3, 1)));
  type("");
  EXPECT_TRUE(shown(writer_key(3, 3)));
  EXPECT_TRUE(shown(reader_key(3, 1)));
}

TEST_F(EntityFilterTest, ProblemsOnlyKeepsTheEndpointsOfTheListedProblemsAndMeetsTheText) {
  fill();
  // Everything below relies on the reliability mismatch being the only problem listed.
  ASSERT_EQ(problems_page_count(ui_.problems), 1u);
  click("cb_problems_only");
  EXPECT_EQ(shown_rows(), (Rows{"p2", "p2.w1", "p3", "p3.r1"}));
  type("logger");
  EXPECT_EQ(shown_rows(), (Rows{"p3", "p3.r1"})) << "both must hold";
  // The label matches /talker, but none of its endpoints has a problem. An endpoint has to pass
  // both filters, and a participant stays only with one that does.
  type("talker");
  EXPECT_EQ(shown_rows(), Rows{}) << "a label alone does not keep a participant without problems";
  type("");
  // The problem goes: the tree follows as soon as the page does.
  {
    Monitor* m = registry_.get();
    MonitorLockGuard guard(&m->description_lock);
    DDS::EntityKey_t key = reader_key(3, 1);
    // With the reader asking for best effort too, the pair is compatible and the problem
    // disappears.
    registry_find_reader(m, &key)->description->qos.reliability.kind =
        DDS::BEST_EFFORT_RELIABILITY_QOS;
    // The record was edited directly, so the generation is raised by hand to mark the descriptions
    // as changed.
    ++m->description_generation;
  }
  // Only the page is refreshed, without refresh() for the tree, so the rows can vanish only if the
  // page passes its new result on.
  problems_refresh(ui_.problems, ui_.entity_tree, registry_.get(), ui_.problems_analysis);
  EXPECT_EQ(shown_rows(), Rows{});
  click("cb_problems_only");
  EXPECT_EQ(shown_rows().size(), 9u);
}

// The second number counts the entities that the options allow, the first those that the filter
// keeps of them; participants count in both. Four participants and five endpoints make 9.
TEST_F(EntityFilterTest, TheLabelCountsWhatTheOptionsShowAndWhatTheFilterKeepsAndNamesTheDomain) {
  EXPECT_EQ(label(), "0 of 0 entities \u00b7 domain " + domain());
  fill();
  add_writer(4, 2, "plain/humidity", "Plain::Humidity", false);  // gone: hidden by the options
  refresh();
  EXPECT_EQ(label(), "9 of 9 entities \u00b7 domain " + domain());
  type("reading");
  EXPECT_EQ(label(), "4 of 9 entities \u00b7 domain " + domain());
  // The gone writer now counts towards the total, 9 + 1 = 10, but its topic does not contain
  // "reading", so the first number stays at 4.
  click("cb_show_disposed");
  EXPECT_EQ(label(), "4 of 10 entities \u00b7 domain " + domain());
  type("humidity");
  EXPECT_EQ(label(), "2 of 10 entities \u00b7 domain " + domain()) << "the gone writer and its participant";
}

}  // namespace
