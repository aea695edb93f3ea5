// A person at zomlet's window in a domain of 10,000 endpoints (zomlet-load
// as scale_bench runs it, with its writer at 1,000 samples/s; the shipped
// program configuration, capture separation included). The window is the
// program's own (start-up, main loop with the one-second refresh,
// shutdown) under a private Xvfb, driven through X with xdotool as the
// end-to-end person tests drive it, and every figure is read from what the
// window shows:
//   person_rows             from zomlet's start until every load endpoint
//                           has its row;
//   person_entity_id_on/off from the click on "Show entity id" until the
//                           column is shown, or gone again;
//   person_filter           from the last key of the fast writer's topic
//                           typed into the filter until only its rows are
//                           kept (the search entry waits a moment of its
//                           own before it says the text changed);
//   person_expand           from the click on its participant's expander
//                           until the writer's row is shown (when the
//                           filter left it collapsed);
//   person_capture          from the click on the writer's row until the
//                           capture view shows one of its samples;
//   person_filter_cleared   from the key that clears the filter until every
//                           row is back.
//   ZOMLET_PERSON_ENDPOINTS endpoints (default 10000; a multiple of the
//                           endpoints per participant, see scale_bench)
// Never run beside a 50k load: this one takes a few GB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "person.h"
#include "scale_support.h"
#include "ui/zomlet_ui.h"
#include "window_view.h"
#include "zomlet_session.h"

namespace {

using scale::Clock;

constexpr int kFastRate = 1000;
const char* const kLoadTopics = "zomlet_load/topic_";
const char* const kFastTopic = "zomlet_load/fast";

int fail(const std::string& reason) {
  std::fprintf(stderr, "person_bench: %s\n", reason.c_str());
  return 1;
}

// When a condition first held, seen on the GTK thread itself (the script
// thread is busy in xdotool while the window reacts): a timeout evaluates it
// every poll from start() until it holds.
class Watch {
 public:
  explicit Watch(std::function<bool()> condition) : condition_(std::move(condition)) {}
  // GTK thread.
  void start(std::chrono::milliseconds poll) {
    source_ = g_timeout_add(static_cast<guint>(poll.count()), on_poll, this);
  }
  void stop() {
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  // Script thread: waits up to bound for the condition; when it held.
  bool wait(std::chrono::milliseconds bound, Clock::time_point* held) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, bound, [this] { return held_; })) return false;
    *held = held_at_;
    return true;
  }

 private:
  static gboolean on_poll(gpointer data) {
    auto* self = static_cast<Watch*>(data);
    if (!self->condition_()) return G_SOURCE_CONTINUE;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->held_ = true;
    self->held_at_ = Clock::now();
    self->source_ = 0;
    self->changed_.notify_all();
    return G_SOURCE_REMOVE;
  }
  std::function<bool()> condition_;
  guint source_ = 0;  // GTK thread
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;  // under mutex_
  Clock::time_point held_at_;
};

// When the window got the person's input: every button-1 and key press
// GDK hands to GTK, noted on its way.
class InputLog {
 public:
  // GTK thread; uninstall before this log goes.
  void install() { gdk_event_handler_set(on_event, this, nullptr); }
  static void uninstall() { gdk_event_handler_set(plain, nullptr, nullptr); }
  // The first press at or after `at`; false when none came.
  bool first_press(Clock::time_point at, Clock::time_point* pressed) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Clock::time_point t : presses_) {
      if (t < at) continue;
      *pressed = t;
      return true;
    }
    return false;
  }

 private:
  static void plain(GdkEvent* event, gpointer) { gtk_main_do_event(event); }
  static void on_event(GdkEvent* event, gpointer data) {
    if ((event->type == GDK_BUTTON_PRESS && event->button.button == 1) || event->type == GDK_KEY_PRESS) {
      auto* self = static_cast<InputLog*>(data);
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->presses_.push_back(Clock::now());
    }
    gtk_main_do_event(event);
  }
  std::mutex mutex_;
  std::vector<Clock::time_point> presses_;
};

// Milliseconds from `from` until shown held, watched every poll from now
// on; negative when it did not within bound.
double watch_ms(e2e::ZomletSession& session, Clock::time_point from, const std::function<bool()>& shown,
                std::chrono::milliseconds poll, std::chrono::milliseconds bound) {
  Watch watch(shown);
  Clock::time_point held;
  if (!session.on_gtk([&] { watch.start(poll); })) return -1;
  const bool ok = watch.wait(bound, &held);
  session.on_gtk([&] { watch.stop(); });
  return ok ? scale::ms_between(from, held) : -1;
}

// Milliseconds from the window's first press during act (the person's
// click or key, by xdotool) until shown held; negative when either did not
// happen, or shown held before the press.
double reaction_ms(e2e::ZomletSession& session, InputLog& input, const std::function<bool()>& act,
                   const std::function<bool()>& shown, std::chrono::milliseconds poll) {
  Watch watch(shown);
  const Clock::time_point asked = Clock::now();
  Clock::time_point held, pressed;
  if (!session.on_gtk([&] { watch.start(poll); })) return -1;
  const bool ok = act() && watch.wait(std::chrono::minutes(1), &held) && input.first_press(asked, &pressed);
  session.on_gtk([&] { watch.stop(); });
  return ok && held >= pressed ? scale::ms_between(pressed, held) : -1;
}

GtkTreeView* entity_tree(e2e::Person& person) {
  return GTK_TREE_VIEW(gtk_builder_get_object(person.builder(), "entity_tree"));
}

bool entity_id_column_shown(e2e::Person& person) {
  GtkTreeViewColumn* column =
      GTK_TREE_VIEW_COLUMN(gtk_builder_get_object(person.builder(), "entity_tree_column_entity_id"));
  return gtk_tree_view_column_get_visible(column) && gtk_tree_view_column_get_width(column) > 0;
}

// The fast writer's row and its participant's, by EntityId; false when the
// view does not show the writer.
bool fast_writer_rows(e2e::Person& person, std::string* participant, std::string* writer) {
  const std::vector<e2e::DisplayedRow> rows = e2e::displayed_rows(person.builder());
  std::string parent;
  for (const e2e::DisplayedRow& row : rows) {
    if (row.depth == 0) parent = row.entity_id;
    if (row.depth == 1 && row.topic == kFastTopic && row.entity == "DataWriter") {
      *participant = parent;
      *writer = row.entity_id;
      return true;
    }
  }
  return false;
}

// Scrolls the row of entity_id into view and clicks its expander or its
// first cell.
bool click_row(e2e::Person& person, const std::string& entity_id, bool expander) {
  if (!person.reveal(entity_id)) return false;
  e2e::RowPlace place{};
  if (!person.session().on_gtk([&] { place = e2e::row_place(person.builder(), entity_id); })) return false;
  return person.click(expander ? place.expander.center() : place.first_cell.center());
}

// What the person does, on the script thread; false at the first step that
// did not happen (its reason on standard error).
bool script(e2e::Person& p, InputLog& input, Clock::time_point start, int64_t endpoints) {
  using std::chrono::milliseconds;
  e2e::ZomletSession& session = p.session();
  if (!session.on_gtk([&] { input.install(); })) return false;
  const auto step = [](const char* name, double ms) {
    if (ms < 0) std::fprintf(stderr, "person_bench: %s did not happen\n", name);
    if (ms >= 0) scale::print_figure(name, ms, "ms");
    return ms >= 0;
  };
  // The row counts walk every row: watched less often.
  const auto reaction = [&](const char* name, const std::function<bool()>& act, const std::function<bool()>& shown,
                            milliseconds poll) { return step(name, reaction_ms(session, input, act, shown, poll)); };
  std::string participant, writer;
  const auto every_row = [&] { return scale::rows_shown(entity_tree(p), kLoadTopics) >= endpoints; };
  const auto only_fast = [&] {
    return scale::rows_shown(entity_tree(p), kLoadTopics) == 0 && fast_writer_rows(p, &participant, &writer);
  };
  const auto writer_shown = [&] {
    const std::vector<e2e::DisplayedRow> rows = e2e::displayed_rows(p.builder());
    const e2e::DisplayedRow* row = e2e::row_of(rows, writer);
    return row != nullptr && row->shown;
  };
  const auto sample_shown = [&] {
    return e2e::buffer_text(p.builder(), "data_capture_buffer").find("sequence: ") != std::string::npos;
  };
  const auto click = [&](const char* id) { return [&p, id] { return p.click_widget(id); }; };

  if (!p.find_window()) return false;
  if (!step("person_rows", watch_ms(session, start, every_row, milliseconds(100), std::chrono::minutes(10))) ||
      !session.settle())
    return false;
  if (!reaction(
          "person_entity_id_on", click("cb_entity_id"), [&] { return entity_id_column_shown(p); }, milliseconds(2)) ||
      !reaction(
          "person_entity_id_off", click("cb_entity_id"), [&] { return !entity_id_column_shown(p); }, milliseconds(2)))
    return false;

  const std::string typed = kFastTopic;
  if (!p.click_widget("entity_filter_entry") || !p.type(typed.substr(0, typed.size() - 1)) ||
      !reaction(
          "person_filter", [&] { return p.type(typed.substr(typed.size() - 1)); }, only_fast, milliseconds(20)))
    return false;

  bool shown = false;
  if (!session.on_gtk([&] { shown = writer_shown(); })) return false;
  if (!shown && !reaction(
                    "person_expand", [&] { return click_row(p, participant, true); }, writer_shown, milliseconds(2)))
    return false;
  if (!reaction(
          "person_capture", [&] { return click_row(p, writer, false); }, sample_shown, milliseconds(2)))
    return false;

  return p.click_widget("entity_filter_entry") && p.key("ctrl+a") &&
         reaction(
             "person_filter_cleared", [&] { return p.key("BackSpace"); }, every_row, milliseconds(20));
}

}  // namespace

int main() {
  gui_test_require_fatal_warnings();
  const auto endpoints = static_cast<int64_t>(scale::seconds_from_env("ZOMLET_PERSON_ENDPOINTS", 10000));
  if (endpoints % scale::per_participant() != 0) return fail("ZOMLET_PERSON_ENDPOINTS: not a multiple");
  int processes = 0, per_process = 0;
  scale::layout(endpoints, &processes, &per_process);
  const int domain = zomlet_test::claim_domain(232);
  if (domain < 0) return fail("every test domain stayed taken for a minute");
  const std::string tag = "person" + std::to_string(getpid());
  std::string error;
  // The display, GTK and the configuration files; the window itself is the
  // session's.
  scale::Zomlet files;
  if (!files.prepare(domain, tag, false, &error)) return fail(error);
  // The session points the middleware at ZOMLET_OVRENDDS_CONFIG, as the
  // program does: the loopback file prepare wrote.
  const char* middleware = getenv("OVRENDDS_CONFIG");
  if (middleware == nullptr) return fail("no middleware configuration");
  setenv("ZOMLET_OVRENDDS_CONFIG", middleware, 1);

  scale::Load load;
  const std::string half = std::to_string(scale::per_participant() / 2);
  if (!load.start(domain, tag,
                  {"--processes", std::to_string(processes), "--participants", std::to_string(per_process), "--writers",
                   half, "--readers", half, "--rate", "2", "--steady", "--fast-writer", std::to_string(kFastRate)},
                  &error))
    return fail(error);
  if (load.endpoints() != endpoints) return fail("the load has " + std::to_string(load.endpoints()) + " endpoints");
  sleep(3);  // the load's own processes match each other first
  scale::print_figure("person_endpoints", static_cast<double>(endpoints), "endpoints");

  bool done = false;
  {
    const Clock::time_point start = Clock::now();
    e2e::ZomletSession session;
    if (!session.start(&error)) return fail(error);
    e2e::Person person(&session, "/tmp");
    InputLog input;
    session.run([&] { done = script(person, input, start, endpoints); }, std::chrono::seconds(900));
    InputLog::uninstall();
  }
  if (!load.stop()) return fail("zomlet-load did not stop cleanly");
  return done ? 0 : fail("the person did not get through");
}
