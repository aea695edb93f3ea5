// zomlet's window facing the demo domain, its plain Cyclone application and
// the Fast DDS peer, driven as a person would: the pointer moves and clicks
// through X (xdotool), and every check reads what the window shows: the
// rows of the entity tree's own sorted and filtered model, the texts of the
// status and capture views, the QoS tree, and screenshots.
#include <gtest/gtest.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <thread>

#include "e2e_domain.h"
#include "person.h"
#include "ui/detail/rate_plot.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/zomlet_ui.h"
#include "window_view.h"
#include "zomlet_session.h"

namespace {

using e2e::Box;
using e2e::DisplayedRow;
using e2e::Person;
using e2e::Screenshot;

constexpr auto kDiscovery = std::chrono::milliseconds(40000);
constexpr auto kBound = std::chrono::milliseconds(10000);

class E2eWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(domain_.start_demo());
    ASSERT_TRUE(domain_.start_fastdds_peer());
    std::string error;
    ASSERT_TRUE(session_.start(&error)) << error;
  }

  // Runs script against the window (closed when it returns), then checks
  // that the program logged no error.
  void drive(const std::function<void(Person&)>& script) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Person person(&session_, ".");
    person_prefix_ = std::string(info->name()) + "-";
    session_.run(
        [&] {
          if (person.find_window()) script(person);
        },
        std::chrono::seconds(200));
    EXPECT_EQ(domain_.logged_errors(), std::vector<std::string>{});
  }
  std::string shot(const char* step) const { return person_prefix_ + step; }

  // Script-thread helpers on the GTK thread.
  std::vector<DisplayedRow> rows(Person& p) {
    std::vector<DisplayedRow> r;
    p.session().on_gtk([&] { r = e2e::displayed_rows(p.builder()); });
    return r;
  }
  std::string text(Person& p, const char* buffer_id) {
    std::string t;
    p.session().on_gtk([&] { t = e2e::buffer_text(p.builder(), buffer_id); });
    return t;
  }
  bool wait_text(Person& p, const char* buffer_id, const std::function<bool(const std::string&)>& holds) {
    return p.session().wait_gtk([&] { return holds(e2e::buffer_text(p.builder(), buffer_id)); }, kBound);
  }

  e2e::E2eDomain domain_;
  e2e::ZomletSession session_;  // shut down before the domain's processes stop
  std::string person_prefix_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first participant row labelled label with a child of kind entity on
// topic: the participant's and the child's EntityIds.
bool find_child(const std::vector<DisplayedRow>& all, const std::string& label, const std::string& entity,
                const std::string& topic, std::string* parent_id, std::string* child_id) {
  for (const DisplayedRow& row : all) {
    if (row.depth != 0 || row.entity != label) continue;
    for (const DisplayedRow& child : e2e::children_of(all, row.entity_id))
      if (child.entity == entity && child.topic == topic) {
        *parent_id = row.entity_id;
        *child_id = child.entity_id;
        return true;
      }
  }
  return false;
}

int rows_on_topic(const std::vector<DisplayedRow>& all, const std::string& topic) {
  int n = 0;
  for (const DisplayedRow& row : all) n += row.topic == topic ? 1 : 0;
  return n;
}

bool toggle_active(GtkBuilder* builder, const char* id) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gtk_builder_get_object(builder, id))) != FALSE;
}

bool capture_switch_state(GtkBuilder* builder) {
  return gtk_switch_get_state(GTK_SWITCH(gtk_builder_get_object(builder, "data_capture_switch"))) != FALSE;
}

TEST_F(E2eWindow, FastDdsPeerShowsWithItsTopicsTypesQosAndConflicts) {
  const std::string participant = domain_.peer_participant_id();
  const std::string writer = domain_.peer_writer_id();
  const std::string reader = domain_.peer_reader_id();
  drive([&](Person& p) {
    // The participant row and, under it, the writer and reader rows, each
    // marked once the demo's endpoint it conflicts with is in the tree.
    ASSERT_TRUE(p.session().wait_gtk(
        [&] {
          const auto all = e2e::displayed_rows(p.builder());
          const DisplayedRow* w = e2e::row_of(all, writer);
          const DisplayedRow* r = e2e::row_of(all, reader);
          return e2e::row_of(all, participant) != nullptr && w != nullptr && r != nullptr && !w->status.empty() &&
                 !r->status.empty();
        },
        kDiscovery))
        << "the Fast DDS peer's rows never appeared with a status";
    ASSERT_TRUE(p.expand(participant));
    const std::vector<DisplayedRow> all = rows(p);
    const DisplayedRow* prow = e2e::row_of(all, participant);
    ASSERT_NE(prow, nullptr);
    EXPECT_EQ(prow->entity, domain_.peer_label());
    EXPECT_EQ(prow->depth, 0);
    std::vector<std::string> children;
    for (const DisplayedRow& child : e2e::children_of(all, participant)) children.push_back(child.entity_id);
    EXPECT_EQ(children.size(), 2u) << "a writer and a reader";
    const DisplayedRow* wrow = e2e::row_of(all, writer);
    const DisplayedRow* rrow = e2e::row_of(all, reader);
    ASSERT_TRUE(wrow != nullptr && rrow != nullptr);
    EXPECT_TRUE(wrow->shown && rrow->shown);
    EXPECT_EQ(wrow->entity, "DataWriter");
    EXPECT_EQ(wrow->type, "Demo::Reading");
    EXPECT_EQ(wrow->topic, "demo/reading");
    EXPECT_EQ(wrow->status, "Topic type mismatched!");
    EXPECT_EQ(rrow->entity, "DataReader");
    EXPECT_EQ(rrow->type, "Demo::Reading");
    EXPECT_EQ(rrow->topic, "demo/heartbeat");
    EXPECT_EQ(rrow->status, "Topic type mismatched!");

    // The demo's plain Cyclone application, described from discovery too.
    std::string plain, temperature;
    EXPECT_TRUE(p.session().wait_gtk(
        [&] { return find_child(e2e::displayed_rows(p.builder()), "Participant", "DataWriter", "plain/temperature",
                                &plain, &temperature); },
        kDiscovery));
    const std::vector<DisplayedRow> with_plain = rows(p);
    const DisplayedRow* temperature_row = e2e::row_of(with_plain, temperature);
    ASSERT_NE(temperature_row, nullptr);
    EXPECT_EQ(temperature_row->type, "PlainApp::Temperature");

    // The demo's reliable reader of demo/reading, which the peer's writer
    // fails, is marked too.
    std::string logger, logged;
    ASSERT_TRUE(find_child(rows(p), "Participant (/logger)", "DataReader", "demo/reading", &logger, &logged));
    ASSERT_TRUE(p.expand(logger));
    const std::vector<DisplayedRow> after = rows(p);
    ASSERT_NE(e2e::row_of(after, logged), nullptr);
    EXPECT_TRUE(e2e::row_of(after, logged)->shown);
    EXPECT_EQ(e2e::row_of(after, logged)->status, "Topic type mismatched!");

    // The participant: where it runs, as Fast DDS announces it.
    ASSERT_TRUE(p.select(participant));
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    std::string details;
    EXPECT_TRUE(p.session().wait_gtk(
        [&] {
          details = e2e::detail_rows(p.builder());
          return contains(details, "host = " + std::string(host) + "\n");
        },
        kBound))
        << details;
    EXPECT_TRUE(contains(details, "entity_name = " + domain_.peer_name() + "\n")) << details;
    EXPECT_TRUE(contains(details, "process_id = " + std::to_string(domain_.peer_pid()) + "\n")) << details;
    EXPECT_TRUE(contains(details, "process_name = not announced\n")) << details;
    EXPECT_TRUE(contains(details, "vendor = 01.0f eProsima Fast DDS\n")) << details;
    p.screenshot(shot("participant").c_str());

    // The writer: its QoS, and the reliability conflict in the status text.
    ASSERT_TRUE(p.select(writer));
    EXPECT_TRUE(wait_text(p, "status_info_buffer", [&](const std::string& t) {
      return contains(t, "Cannot pass RxO test on Reliability QoS\n  offered: " + writer);
    })) << text(p, "status_info_buffer");
    std::string qos;
    p.session().on_gtk([&] { qos = e2e::qos_rows(p.builder()); });
    EXPECT_TRUE(contains(qos, "reliability = \n  kind = BEST_EFFORT\n")) << qos;
    EXPECT_TRUE(contains(qos, "durability = \n  kind = VOLATILE\n")) << qos;
    // Its type announces no type object: nothing to capture with, and the
    // line after says so.
    EXPECT_TRUE(wait_text(p, "data_capture_buffer", [](const std::string& t) {
      return t == "Metastring is NULL\nthe writer announced no type (no XTypes type information)";
    })) << text(p, "data_capture_buffer");
    p.screenshot(shot("writer").c_str());

    // The reader: the deadline it asks for, and the deadline conflict.
    ASSERT_TRUE(p.select(reader));
    EXPECT_TRUE(wait_text(p, "status_info_buffer", [&](const std::string& t) {
      return contains(t, "Cannot pass RxO test on Deadline QoS") && contains(t, "requested: " + reader);
    })) << text(p, "status_info_buffer");
    p.session().on_gtk([&] { qos = e2e::qos_rows(p.builder()); });
    EXPECT_TRUE(contains(qos, "deadline = \n  period = \n    sec = 0\n    nanosec = 500000000\n")) << qos;
    EXPECT_TRUE(contains(qos, "reliability = \n  kind = RELIABLE\n")) << qos;
    p.screenshot(shot("reader").c_str());
  });
}

TEST_F(E2eWindow, PersonSelectsAWriterTogglesOptionsAndSwitchesCaptureOffAndOn) {
  drive([&](Person& p) {
    GtkBuilder* b = p.builder();
    std::string talker, chatter;
    ASSERT_TRUE(p.session().wait_gtk(
        [&] {
          // Every participant is in first: one discovered later sorts in
          // among the rows and moves those below it.
          const auto all = e2e::displayed_rows(b);
          return find_child(all, "Participant (/talker)", "DataWriter", "rt/chatter", &talker, &chatter) &&
                 rows_on_topic(all, "demo/reading") >= 2 && rows_on_topic(all, "plain/temperature") >= 1 &&
                 e2e::row_of(all, domain_.peer_participant_id()) != nullptr;
        },
        kDiscovery))
        << "the talker's writer never appeared";
    const Screenshot start = p.screenshot(shot("start"));
    ASSERT_TRUE(start.ok());
    Box window{};
    p.session().on_gtk([&] { window = e2e::window_box(b); });
    EXPECT_EQ(start.width(), window.width);
    EXPECT_EQ(start.height(), window.height);
    EXPECT_GT(start.colours(window), 16) << "the window is drawn";

    // Open the talker and click its writer, scrolled into view first: when
    // the talker is the last row shown, its writer opens below the view.
    ASSERT_TRUE(p.expand(talker));
    ASSERT_TRUE(p.reveal(chatter));
    // Each screenshot is read at the rows' places of its own moment: a
    // participant discovered late may sort in above the talker meanwhile.
    e2e::RowPlace writer_before{};
    p.session().on_gtk([&] { writer_before = e2e::row_place(b, chatter); });
    const Screenshot unselected = p.screenshot(shot("expanded"));
    ASSERT_TRUE(p.select(chatter));
    EXPECT_TRUE(p.session().wait_gtk([&] { return e2e::widget_shown(b, "detail_info_box"); }, kBound));
    EXPECT_TRUE(wait_text(p, "status_info_buffer", [](const std::string& t) { return t == "OK"; }))
        << text(p, "status_info_buffer");
    std::string qos;
    p.session().on_gtk([&] { qos = e2e::qos_rows(b); });
    EXPECT_TRUE(contains(qos, "reliability = \n  kind = RELIABLE\n")) << qos;
    EXPECT_TRUE(wait_text(p, "data_capture_buffer",
                          [](const std::string& t) { return contains(t, "data: \"Hello World: "); }))
        << text(p, "data_capture_buffer");
    e2e::RowPlace writer_place{}, talker_place{};
    p.session().on_gtk([&] {
      writer_place = e2e::row_place(b, chatter);
      talker_place = e2e::row_place(b, talker);
    });
    const Screenshot selected = p.screenshot(shot("selected"));
    // The writer's row is painted in the selection colour now; its
    // participant's row keeps the tree's background.
    double before_share = 0, after_share = 0, parent_share = 0;
    const uint32_t background = unselected.dominant(writer_before.row, &before_share);
    const uint32_t highlight = selected.dominant(writer_place.row, &after_share);
    EXPECT_NE(highlight, background);
    EXPECT_GT(after_share, 0.5);
    EXPECT_EQ(selected.dominant(talker_place.row, &parent_share), background);

    // "Show builtin entity" brings in the rcl_interfaces writer, and takes it
    // away again; the selection stays.
    EXPECT_EQ(rows_on_topic(rows(p), "rt/rosout"), 0);
    ASSERT_TRUE(p.click_widget("cb_builtin"));
    EXPECT_TRUE(p.session().wait_gtk(
        [&] { return toggle_active(b, "cb_builtin") && rows_on_topic(e2e::displayed_rows(b), "rt/rosout") >= 1; },
        kBound));
    p.screenshot(shot("builtin"));
    ASSERT_TRUE(p.click_widget("cb_builtin"));
    EXPECT_TRUE(p.session().wait_gtk(
        [&] { return !toggle_active(b, "cb_builtin") && rows_on_topic(e2e::displayed_rows(b), "rt/rosout") == 0; },
        kBound));
    p.session().on_gtk([&] { EXPECT_EQ(e2e::cursor_entity_id(b), chatter); });

    // "Show entity id" opens the EntityId column after Entity and closes it
    // again: the header up to Topic changes, then looks as before.
    Box header{};
    p.session().on_gtk([&] { header = e2e::entity_header_box(b, 3); });
    const Screenshot without_id = p.screenshot(shot("without-id"));
    ASSERT_TRUE(p.click_widget("cb_entity_id"));
    EXPECT_TRUE(p.session().wait_gtk(
        [&] {
          GtkTreeViewColumn* column = GTK_TREE_VIEW_COLUMN(gtk_builder_get_object(b, "entity_tree_column_entity_id"));
          return toggle_active(b, "cb_entity_id") && gtk_tree_view_column_get_visible(column) &&
                 gtk_tree_view_column_get_width(column) > 0;
        },
        kBound));
    const Screenshot with_id = p.screenshot(shot("with-id"));
    EXPECT_FALSE(with_id.same(without_id, header)) << "the EntityId column shows";
    ASSERT_TRUE(p.click_widget("cb_entity_id"));
    EXPECT_TRUE(p.session().wait_gtk(
        [&] {
          return !toggle_active(b, "cb_entity_id") &&
                 !gtk_tree_view_column_get_visible(
                     GTK_TREE_VIEW_COLUMN(gtk_builder_get_object(b, "entity_tree_column_entity_id")));
        },
        kBound));
    const Screenshot id_hidden = p.screenshot(shot("id-hidden"));
    EXPECT_TRUE(id_hidden.same(without_id, header)) << "the header looks as before";

    // Capture off: the last sample stays and nothing replaces it (the
    // talker writes several a second); on: samples flow again.
    Box capture{};
    p.session().on_gtk([&] { capture = e2e::text_area_box(b, "data_capture_textview"); });
    const std::string flowing = text(p, "data_capture_buffer");
    EXPECT_TRUE(wait_text(p, "data_capture_buffer", [&](const std::string& t) { return t != flowing; }))
        << "capture is on: a new sample replaces " << flowing;
    ASSERT_TRUE(p.click_widget("data_capture_switch"));
    ASSERT_TRUE(p.session().wait_gtk([&] { return !capture_switch_state(b); }, kBound));
    ASSERT_TRUE(p.session().settle());  // what the capture handed over before it stopped is handled
    const std::string kept = text(p, "data_capture_buffer");
    const Screenshot off1 = p.screenshot(shot("capture-off"));
    // Several of the talker's samples would have replaced it by now: what
    // is checked is that nothing comes, so there is no condition to wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(text(p, "data_capture_buffer"), kept);
    EXPECT_TRUE(contains(kept, "data: \"Hello World: ")) << kept;
    const Screenshot off2 = p.screenshot(shot("capture-still-off"));
    EXPECT_TRUE(off2.same(off1, capture)) << "the capture view stands still";
    ASSERT_TRUE(p.click_widget("data_capture_switch"));
    ASSERT_TRUE(p.session().wait_gtk([&] { return capture_switch_state(b); }, kBound));
    EXPECT_TRUE(wait_text(p, "data_capture_buffer",
                          [&](const std::string& t) { return t != kept && contains(t, "data: \"Hello World: "); }))
        << text(p, "data_capture_buffer");
    const Screenshot on = p.screenshot(shot("capture-on"));
    EXPECT_FALSE(on.same(off2, capture)) << "the capture view moves again";
    p.session().on_gtk([&] { EXPECT_EQ(e2e::cursor_entity_id(b), chatter); });
  });
}

// The row of the Problems page on topic whose texts hold the two parts.
int problem_index(const std::vector<e2e::ShownProblem>& all, const std::string& topic, const std::string& endpoints,
                  const std::string& rules) {
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].topic == topic && contains(all[i].endpoints, endpoints) && contains(all[i].rules, rules))
      return static_cast<int>(i);
  return -1;
}

TEST_F(E2eWindow, ProblemsPageListsTheDemoConflictsAndLandsOnTheWriterOfOne) {
  const std::string peer_writer = domain_.peer_label() + " writer";
  drive([&](Person& p) {
    GtkBuilder* b = p.builder();
    const std::string reliability = "Reliability: offered BEST_EFFORT, requested RELIABLE";
    auto all_listed = [&] {
      const auto all = e2e::shown_problems(b);
      return problem_index(all, "demo/reading", "Participant (/sensor) writer\nParticipant (/logger) reader",
                           reliability) >= 0 &&
             problem_index(all, "demo/reading", peer_writer, reliability) >= 0 &&
             problem_index(all, "demo/status", "", "Type: ") >= 0 &&
             problem_index(all, "demo/heartbeat", "", "Deadline: offered ") >= 0;
    };
    ASSERT_TRUE(p.session().wait_gtk(all_listed, kDiscovery)) << [&] {
      std::string listed;
      p.session().on_gtk([&] {
        for (const auto& row : e2e::shown_problems(b)) listed += row.topic + " | " + row.endpoints + " | " + row.rules + "\n";
      });
      return listed;
    }();
    std::vector<e2e::ShownProblem> listed;
    std::string tab;
    p.session().on_gtk([&] {
      listed = e2e::shown_problems(b);
      tab = e2e::problems_tab(b);
    });
    EXPECT_EQ(tab, "Problems (" + std::to_string(listed.size()) + ")");
    const e2e::ShownProblem& status = listed[static_cast<size_t>(problem_index(listed, "demo/status", "", "Type: "))];
    EXPECT_TRUE(contains(status.endpoints, " writer\n") && contains(status.endpoints, " writer")) << status.endpoints;
    Screenshot page = p.screenshot(shot("problems"));
    EXPECT_TRUE(page.ok());

    // A click on the sensor's problem selects the sensor's writer in the
    // entity tree; the Problems page stays in front.
    std::string sensor, reading;
    ASSERT_TRUE(find_child(rows(p), "Participant (/sensor)", "DataWriter", "demo/reading", &sensor, &reading));
    const int index = problem_index(listed, "demo/reading", "Participant (/sensor) writer", reliability);
    Box row{};
    p.session().on_gtk([&] { row = e2e::problem_row_box(b, index); });
    ASSERT_GT(row.width, 0);
    ASSERT_TRUE(p.click(row.center()));
    EXPECT_TRUE(p.session().wait_gtk([&] { return e2e::cursor_entity_id(b) == reading; }, kBound));
    const std::vector<DisplayedRow> after = rows(p);
    ASSERT_NE(e2e::row_of(after, reading), nullptr);
    EXPECT_TRUE(e2e::row_of(after, reading)->shown) << "its participant is expanded";
    std::string qos;
    p.session().on_gtk([&] { qos = e2e::qos_rows(b); });
    EXPECT_TRUE(contains(qos, "reliability = \n  kind = BEST_EFFORT\n")) << qos;
    p.session().on_gtk([&] { tab = e2e::problems_tab(b); });
    EXPECT_TRUE(contains(tab, "Problems (")) << tab;
    p.screenshot(shot("problem-landed"));

    // The participants of a problem carry its count in the tree.
    const DisplayedRow* sensor_row = e2e::row_of(after, sensor);
    ASSERT_NE(sensor_row, nullptr);
    std::string count;
    p.session().on_gtk([&] {
      GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(gtk_builder_get_object(b, "entity_tree")));
      GtkTreeIter iter;
      gchar* text = nullptr;
      if (gtk_tree_model_get_iter_from_string(model, &iter, sensor_row->path.c_str()))
        gtk_tree_model_get(model, &iter, ENTITY_TREE_COL_PROBLEMS, &text, -1);
      count = text != nullptr ? text : "";
      g_free(text);
    });
    EXPECT_FALSE(count.empty()) << "the sensor's participant row counts its problems";

    // Its details come to the front when the user clicks the writer itself.
    ASSERT_TRUE(p.select(reading));
    EXPECT_TRUE(p.session().wait_gtk(
        [&] {
          GtkWidget* details = GTK_WIDGET(gtk_builder_get_object(b, "detail_info_box"));
          GtkNotebook* notebook = GTK_NOTEBOOK(gtk_widget_get_parent(details));
          return gtk_notebook_get_nth_page(notebook, gtk_notebook_get_current_page(notebook)) == details;
        },
        kBound));
  });
}

// A peer killed: its problems leave the Problems page within a refresh of
// its lease's end, and a zomlet-ls that listened across that end lists the
// peer as gone with no conflict of its.
TEST_F(E2eWindow, ProblemsOfAKilledPeerGoWithinARefreshOfItsLeaseEnd) {
  constexpr auto kLease = std::chrono::seconds(e2e::E2eDomain::kFastDdsPeerLeaseSeconds);
  const std::string peer_writer = domain_.peer_label() + " writer";
  drive([&](Person& p) {
    GtkBuilder* b = p.builder();
    auto peer_listed = [&] {
      for (const auto& row : e2e::shown_problems(b))
        if (contains(row.endpoints, domain_.peer_label())) return true;
      return false;
    };
    // The listing runs across the kill and the lease's end.
    std::string listing;
    std::thread ls([&] {
      const int wait = e2e::E2eDomain::kFastDdsPeerLeaseSeconds + 10;
      e2e::run_command("'" + zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "' --json --wait " +
                           std::to_string(wait),
                       &listing);
    });
    ASSERT_TRUE(p.session().wait_gtk(peer_listed, kDiscovery)) << "the peer's conflicts are listed first";
    ASSERT_TRUE(domain_.kill_fastdds_peer());
    const auto killed = std::chrono::steady_clock::now();
    // Its lease, one refresh, and room for a busy machine.
    const bool gone = p.session().wait_gtk([&] { return !peer_listed(); }, kLease + std::chrono::seconds(10));
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::printf("problems of the killed peer gone %.1f s after the kill (lease %lld s)\n", after,
                static_cast<long long>(kLease.count()));
    EXPECT_TRUE(gone) << "still listed " << after << " s after the kill";
    p.screenshot(shot("problems-after-lease"));
    ls.join();

    // zomlet-ls saw the peer while it was alive, and lists it gone and free
    // of conflicts.
    YAML::Node parsed;
    ASSERT_NO_THROW(parsed = YAML::Load(listing)) << listing;
    YAML::Node peer;
    for (const YAML::Node& participant : parsed["participants"])
      if (participant["label"].as<std::string>() == domain_.peer_label()) peer = participant;
    ASSERT_TRUE(peer) << "zomlet-ls never saw the peer\n" << listing;
    EXPECT_FALSE(peer["alive"].as<bool>());
    for (const YAML::Node& conflict : parsed["conflicts"])
      for (const char* side : {"first", "second"})
        EXPECT_NE(conflict[side]["participant"].as<std::string>(), domain_.peer_label()) << listing;
  });
}

}  // namespace

namespace {

// The number before " of " in the count label, and the whole text.
int shown_count(GtkBuilder* b, std::string* text) {
  *text = gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(b, "entity_count_label")));
  return atoi(text->c_str());
}

std::string clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string copied = text != nullptr ? text : "";
  g_free(text);
  return copied;
}

// A counter cell as a number; -1 when empty (empty sorts first).
long counter(const std::string& text) { return text.empty() ? -1 : atol(text.c_str()); }

// The person finds the chatter in a domain with a filter, sorts by a count
// column, switches to ROS 2 names, opens the writer's rate plot, copies a
// value from the tree, moves the divider and ticks an option; the window,
// closed and opened again (the program's start-up and shutdown in this
// process), comes back with that layout and those options.
TEST(E2eWindowPerson, FiltersSortsReadsRosNamesPlotsCopiesAndFindsItsLayoutAfterARestart) {
  e2e::E2eDomain domain;
  ASSERT_TRUE(domain.start_demo());
  const std::string prefix = "PersonFindsAndKeeps-";
  int dragged = 0;
  {
    auto session = std::make_unique<e2e::ZomletSession>();
    std::string error;
    ASSERT_TRUE(session->start(&error)) << error;
    Person p(session.get(), ".");
    session->run(
        [&] {
          if (!p.find_window()) return;
          GtkBuilder* b = p.builder();
          std::string talker, chatter;
          ASSERT_TRUE(p.session().wait_gtk(
              [&] {
                const auto all = e2e::displayed_rows(b);
                return find_child(all, "Participant (/talker)", "DataWriter", "rt/chatter", &talker, &chatter) &&
                       rows_on_topic(all, "demo/reading") >= 2 && rows_on_topic(all, "plain/temperature") >= 1;
              },
              kDiscovery));

          // A filter: the chatter's participants stay, the others go, and
          // the label counts them and names the domain.
          std::string everything;
          int all_count = 0;
          p.session().on_gtk([&] { all_count = shown_count(b, &everything); });
          ASSERT_TRUE(p.click_widget("entity_filter_entry"));
          ASSERT_TRUE(p.type("CHAT"));
          std::string label;
          EXPECT_TRUE(p.session().wait_gtk(
              [&] {
                const auto all = e2e::displayed_rows(b);
                return rows_on_topic(all, "demo/reading") == 0 && e2e::row_of(all, talker) != nullptr &&
                       shown_count(b, &label) < all_count;
              },
              kBound))
              << label;
          EXPECT_TRUE(contains(label, " of " + std::to_string(all_count) + " entities \u00b7 domain " +
                                          std::to_string(domain.domain())))
              << label << " (before: " << everything << ")";
          p.screenshot(prefix + "filtered");
          ASSERT_TRUE(p.key("ctrl+a BackSpace"));
          EXPECT_TRUE(p.session().wait_gtk(
              [&] { return rows_on_topic(e2e::displayed_rows(b), "demo/reading") >= 2; }, kBound));

          // Sorted by scount: participants in the order of their counts.
          Box header{};
          p.session().on_gtk([&] { header = e2e::entity_column_header_box(b, ENTITY_TREE_COL_SCOUNT); });
          ASSERT_TRUE(p.click(header.center()));
          EXPECT_TRUE(p.session().wait_gtk(
              [&] {
                gint column = -1;
                GtkSortType order;
                gtk_tree_sortable_get_sort_column_id(
                    GTK_TREE_SORTABLE(gtk_tree_view_get_model(GTK_TREE_VIEW(gtk_builder_get_object(b, "entity_tree")))),
                    &column, &order);
                return column == ENTITY_TREE_COL_SCOUNT && order == GTK_SORT_ASCENDING;
              },
              kBound));
          p.session().on_gtk([&] {
            long previous = -2;
            for (const DisplayedRow& row : e2e::displayed_rows(b)) {
              if (row.depth != 0) continue;
              const long now = counter(e2e::entity_cell_shown(b, row.entity_id, ENTITY_TREE_COL_SCOUNT));
              EXPECT_LE(previous, now) << row.entity << " sorts after a larger count";
              previous = now;
            }
          });
          p.screenshot(prefix + "sorted-by-scount");

          // ROS 2 names, from the More options popover.
          ASSERT_TRUE(p.click_widget("view_options_button"));
          ASSERT_TRUE(p.session().wait_gtk([&] { return e2e::widget_shown(b, "cb_ros_names"); }, kBound));
          ASSERT_TRUE(p.click_widget("cb_ros_names"));
          ASSERT_TRUE(p.session().wait_gtk([&] { return toggle_active(b, "cb_ros_names"); }, kBound));
          ASSERT_TRUE(p.key("Escape"));
          // The popover is modal: a click before it has gone only closes it.
          ASSERT_TRUE(p.session().wait_gtk([&] { return !e2e::widget_shown(b, "cb_ros_names"); }, kBound));
          ASSERT_TRUE(p.expand(talker));
          EXPECT_TRUE(p.session().wait_gtk(
              [&] { return e2e::entity_cell_shown(b, chatter, ENTITY_TREE_COL_TOPIC) == "/chatter"; }, kBound));
          p.session().on_gtk([&] {
            EXPECT_EQ(e2e::entity_cell_shown(b, chatter, ENTITY_TREE_COL_TYPE), "std_msgs/msg/String");
          });

          // The writer's rates over time, at once.
          ASSERT_TRUE(p.select(chatter));
          EXPECT_TRUE(p.session().wait_gtk(
              [&] {
                return e2e::widget_shown(b, "rate_plot_box") && !p.session().ui()->rate_plot->points.empty();
              },
              kBound));
          p.session().on_gtk([&] {
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(b, "detail_names_label"))),
                         "Topic /chatter \u00b7 Type std_msgs/msg/String");
          });
          p.screenshot(prefix + "ros-names-and-plot");

          // Copy the Topic value from the row's menu, and read it back. On a
          // busy machine a click can reach the menu before it takes the
          // pointer; the person then closes it and tries again.
          std::string copied;
          bool copied_chatter = false;
          for (int attempt = 0; attempt < 3 && !copied_chatter; ++attempt) {
            if (attempt > 0) {
              ASSERT_TRUE(p.key("Escape"));
            }
            Box cell{};
            p.session().on_gtk([&] { cell = e2e::entity_cell_box(b, chatter, ENTITY_TREE_COL_TOPIC); });
            ASSERT_TRUE(p.right_click(cell.center()));
            Box item{};
            ASSERT_TRUE(p.session().wait_gtk(
                [&] {
                  item = e2e::open_menu_item_box(b, "Copy value");
                  return item.width > 0;
                },
                kBound));
            ASSERT_TRUE(p.click(item.center()));
            copied_chatter = p.session().wait_gtk(
                [&] {
                  copied = clipboard_text();
                  return copied == "/chatter";
                },
                std::chrono::seconds(5));
          }
          EXPECT_TRUE(copied_chatter) << copied;

          // The layout: the divider above the tree dragged up, an option on.
          Box pane{};
          int before = 0;
          p.session().on_gtk([&] {
            pane = e2e::widget_box(b, "main_paned");
            before = gtk_paned_get_position(GTK_PANED(gtk_builder_get_object(b, "main_paned")));
          });
          const e2e::Point handle{pane.x + pane.width / 2, pane.y + before + 1};
          ASSERT_TRUE(p.drag(handle, {handle.x, handle.y - 80}));
          EXPECT_TRUE(p.session().wait_gtk(
              [&] {
                dragged = gtk_paned_get_position(GTK_PANED(gtk_builder_get_object(b, "main_paned")));
                return dragged < before - 40;
              },
              kBound))
              << before << " -> " << dragged;
          ASSERT_TRUE(p.click_widget("cb_show_disposed"));
          ASSERT_TRUE(p.session().wait_gtk([&] { return toggle_active(b, "cb_show_disposed"); }, kBound));
        },
        std::chrono::seconds(200));
    EXPECT_EQ(domain.logged_errors(), std::vector<std::string>{});
    session.reset();
  }
  EXPECT_TRUE(std::ifstream(domain.file("state/zomlet/layout.ini")).good()) << "made at the first save";

  auto session = std::make_unique<e2e::ZomletSession>();
  std::string error;
  ASSERT_TRUE(session->start(&error)) << error;
  Person p(session.get(), ".");
  session->run(
      [&] {
        if (!p.find_window()) return;
        GtkBuilder* b = p.builder();
        p.session().on_gtk([&] {
          EXPECT_TRUE(toggle_active(b, "cb_ros_names"));
          EXPECT_TRUE(toggle_active(b, "cb_show_disposed"));
          EXPECT_FALSE(toggle_active(b, "cb_builtin"));
          EXPECT_EQ(gtk_paned_get_position(GTK_PANED(gtk_builder_get_object(b, "main_paned"))), dragged);
        });
        EXPECT_TRUE(p.session().wait_gtk(
            [&] {
              for (const DisplayedRow& row : e2e::displayed_rows(b))
                if (row.topic == "rt/chatter" &&
                    e2e::entity_cell_shown(b, row.entity_id, ENTITY_TREE_COL_TOPIC) == "/chatter")
                  return true;
              return false;
            },
            kDiscovery))
            << "ROS 2 names in force again";
        p.screenshot(prefix + "restarted");
      },
      std::chrono::seconds(100));
  EXPECT_EQ(domain.logged_errors(), std::vector<std::string>{});
}

}  // namespace
