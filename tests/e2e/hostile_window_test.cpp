// zomlet's window facing the hostile peer of tests/hostile: broken forms of
// every monitoring sample and of captured samples, bogus keys, invalid
// UTF-8 in names and in a captured string, a 1 MB and a 10,000-deep
// metastring, statistics periods of 0 and -5 s, and a flood of made-up
// entities. The window keeps answering and refreshing, every text it shows
// is valid UTF-8 (GTK warns on anything else, and the program runs in this
// process under G_DEBUG=fatal-warnings), the log holds a bounded number of
// lines, and the window closes cleanly at the end.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "capture.h"
#include "e2e_domain.h"
#include "hostile/peer.h"
#include "monitor/entity_key.h"
#include "person.h"
#include "window_close.h"
#include "window_fault.h"
#include "window_view.h"
#include "zomlet_session.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kHostileBound = milliseconds(15000);
constexpr int kFlood = 10000;            // made-up entities, half of them of a kept kind
constexpr int kBroken = 2000;            // samples that do not decode, each on its own
constexpr int kZeroPeriods = 1000;       // writers whose statistics have a period of 0 s
constexpr size_t kLogLines = 200;        // the whole run's log, whatever the peer sends
constexpr uint8_t kBuiltinWriter = 0xc2;  // the kind of the peer's made-up writers of its own

std::string id_of(const DDS::EntityKey_t& key) {
  char text[ENTITY_KEY_TEXT_LENGTH + 1];
  entity_key_format(&key, text);
  return text;
}

TEST(E2eHostileWindow, KeepsRefreshingAndShowsOnlyValidTextUnderTheHostilePeer) {
  e2e::E2eDomain domain;
  auto session = std::make_unique<e2e::ZomletSession>();
  std::string error;
  ASSERT_TRUE(session->start(&error)) << error;
  hostile::PeerProcess peer;
  ASSERT_TRUE(peer.launch(domain.domain()));  // matched by the monitor's readers
  const std::string participant = id_of(peer.key(0, 0));
  const std::string bad_utf8 = id_of(peer.key(3, kBuiltinWriter));
  const std::vector<std::string> hostile_rows = {bad_utf8, id_of(peer.key(4, kBuiltinWriter)),
                                                 id_of(peer.key(5, kBuiltinWriter)), id_of(peer.key(6, kBuiltinWriter)),
                                                 id_of(peer.key(7, kBuiltinWriter))};

  e2e::Person person(session.get(), ".");
  double longest_gtk_wait = 0;  // seconds, while the flood came in
  bool closed = false;
  // What the process writes meanwhile: the middleware's logger and Cyclone
  // write to standard error, GoogleTest to standard output. (Should GTK
  // warn, G_DEBUG=fatal-warnings aborts the test, and its message stays in
  // the capture's /tmp/zomlet-capture-* file.)
  StreamCapture printed_out(1);
  StreamCapture printed_err(2);
  session->run(
      [&] {
        if (!person.find_window()) return;
        GtkBuilder* b = person.builder();
        ASSERT_TRUE(peer.command("malformed"));
        ASSERT_TRUE(peer.command("broken " + std::to_string(kBroken)));

        // The flood, while the window keeps answering.
        ASSERT_TRUE(peer.send_line("flood " + std::to_string(kFlood)));
        const auto flood_end = std::chrono::steady_clock::now() + seconds(60);
        bool flooded = false;
        while (!flooded && std::chrono::steady_clock::now() < flood_end) {
          const auto asked = std::chrono::steady_clock::now();
          ASSERT_TRUE(session->on_gtk([] {}));
          longest_gtk_wait = std::max(
              longest_gtk_wait, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
          flooded = peer.wait_for_line("DONE flood " + std::to_string(kFlood), milliseconds(20));
        }
        ASSERT_TRUE(flooded) << "the peer could not write its flood";

        // Only now is the peer's participant described, with the statistics
        // of periods 0 and -5 s and its captured writer: the rows appear at
        // a refresh after the flood.
        ASSERT_TRUE(peer.command("statistics"));
        ASSERT_TRUE(peer.command("describe_captured"));
        ASSERT_TRUE(person.click_widget("cb_builtin"));  // the peer's made-up writers are of a built-in kind
        std::string captured_parent, captured;
        ASSERT_TRUE(session->wait_gtk(
            [&] {
              const std::vector<e2e::DisplayedRow> rows = e2e::displayed_rows(b);
              for (const std::string& id : hostile_rows) {
                const e2e::DisplayedRow* row = e2e::row_of(rows, id);
                if (row == nullptr || row->depth != 1) return false;
              }
              return e2e::find_on_topic(rows, "hostile/captured", &captured_parent, &captured);
            },
            kHostileBound))
            << "the peer's rows never appeared";
        EXPECT_EQ(captured_parent, participant);

        ASSERT_TRUE(person.expand(participant));
        std::vector<e2e::DisplayedRow> rows;
        session->on_gtk([&] { rows = e2e::displayed_rows(b); });
        EXPECT_EQ(e2e::invalid_cells(rows), std::vector<std::string>{});
        const e2e::DisplayedRow* row = e2e::row_of(rows, bad_utf8);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->topic, "bad\\xff\\xfe utf8 \\xc3") << "escaped, reversibly";
        EXPECT_EQ(row->type, "Type\\xe2\\x82");

        // Each hostile writer in the detail panel and the QoS view: its
        // capture cannot start (no usable metastring), and what is shown is
        // valid text.
        for (const std::string& id : hostile_rows) {
          ASSERT_TRUE(person.select(id));
          std::string status, capture, qos;
          session->on_gtk([&] {
            status = e2e::buffer_text(b, "status_info_buffer");
            capture = e2e::buffer_text(b, "data_capture_buffer");
            qos = e2e::qos_rows(b);
          });
          EXPECT_TRUE(e2e::valid_utf8(status) && e2e::valid_utf8(capture) && e2e::valid_utf8(qos)) << id;
          EXPECT_EQ(capture.rfind("Metastring: ", 0), 0u) << id;
        }

        // The captured writer: the capture takes the valid samples among
        // broken ones, and shows a string of invalid UTF-8 escaped.
        ASSERT_TRUE(person.select(captured));
        ASSERT_TRUE(peer.command("wait_captured"));  // the window's capture reader matched
        ASSERT_TRUE(peer.command("malformed"));
        EXPECT_TRUE(session->wait_gtk(
            [&] { return e2e::buffer_text(b, "data_capture_buffer").find("text: \"ok\"") != std::string::npos; },
            kHostileBound))
            << e2e::buffer_text(b, "data_capture_buffer");
        ASSERT_TRUE(peer.command("bad_text"));
        std::string capture;
        EXPECT_TRUE(session->wait_gtk(
            [&] {
              capture = e2e::buffer_text(b, "data_capture_buffer");
              return capture.find("text: \"bad\\xff\\xfe utf8 \\xc3\"") != std::string::npos;
            },
            kHostileBound))
            << capture;
        EXPECT_TRUE(e2e::valid_utf8(capture));

        // A thousand more of the peer's writers, each with statistics of
        // period 0 s: refresh after refresh finds them invalid.
        ASSERT_TRUE(peer.command("many " + std::to_string(kZeroPeriods)));
        ASSERT_TRUE(session->wait_gtk(
            [&] {
              return e2e::children_of(e2e::displayed_rows(b), participant).size() >= hostile_rows.size() + kZeroPeriods;
            },
            kHostileBound));
        ASSERT_TRUE(peer.command("zero_periods " + std::to_string(kZeroPeriods)));
        // A span of refreshes, not a condition: what is checked afterwards is
        // that the log stayed bounded while each of them met those writers.
        std::this_thread::sleep_for(seconds(4));

        ASSERT_TRUE(e2e::ask_window_to_close(std::stoul(person.window_id())));
        closed = session->wait_closed(milliseconds(20000));
      },
      seconds(150));
  const std::string err = printed_err.stop();
  const std::string out = printed_out.stop();
  const double shutdown_seconds = e2e::shut_down_within(&session, seconds(20));
  EXPECT_TRUE(closed) << "closed as a window manager closes it";

  // Every line of standard error counts, and the log lines on standard
  // output; the rest is GoogleTest's, shown again here.
  const std::vector<std::string> err_lines = lines_of(err);
  size_t printed_lines = err_lines.size();
  for (const std::string& line : lines_of(out)) {
    if (is_log_line(line))
      ++printed_lines;
    else
      printf("%s\n", line.c_str());
  }
  for (size_t i = 0; i < err_lines.size() && i < 20; ++i) printf("stderr: %s\n", err_lines[i].c_str());
  const std::vector<std::string> program_lines = domain.logged_warnings();
  printf("hostile_window: %zu lines on standard error and output, %zu program log lines, longest GTK wait during "
         "the flood %.3f s, shutdown sequence %.3f s, RSS %zu kB\n",
         printed_lines, program_lines.size(), longest_gtk_wait, shutdown_seconds, e2e::rss_kb());
  EXPECT_LE(printed_lines + program_lines.size(), kLogLines) << "drops are logged, but never one line each";
  peer.stop();
}

}  // namespace
