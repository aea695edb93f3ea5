// zomlet's window facing the demo domain, its plain Cyclone application and
// the Fast DDS peer, driven as a person would: the pointer moves and clicks
// through X (xdotool), and every check reads what the window shows: the
// rows of the entity tree's own sorted and filtered model, the texts of the
// status and capture views, the QoS tree, and screenshots.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <thread>

#include "e2e_domain.h"
#include "person.h"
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
    std::ifstream log(domain_.log_path());
    std::string line;
    while (std::getline(log, line))
      EXPECT_TRUE(line.find(" ERROR ") == std::string::npos && line.find(" FATAL ") == std::string::npos) << line;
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

    // The writer: its QoS, and the reliability conflict in the status text.
    ASSERT_TRUE(p.select(writer));
    EXPECT_TRUE(wait_text(p, "status_info_buffer", [&](const std::string& t) {
      return contains(t, "Cannot pass RxO test on Reliability QoS\n  offered: " + writer);
    })) << text(p, "status_info_buffer");
    std::string qos;
    p.session().on_gtk([&] { qos = e2e::qos_rows(p.builder()); });
    EXPECT_TRUE(contains(qos, "reliability = \n  kind = BEST_EFFORT\n")) << qos;
    EXPECT_TRUE(contains(qos, "durability = \n  kind = VOLATILE\n")) << qos;
    // Its type announces no type object: nothing to capture with.
    EXPECT_TRUE(wait_text(p, "data_capture_buffer", [](const std::string& t) { return t == "Metastring is NULL"; }))
        << text(p, "data_capture_buffer");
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

}  // namespace
