// zomlet's window closed as a window manager closes it (WM_DELETE_WINDOW
// through X) while a writer streams 10,000 samples a second into the
// capture of its topic: the main loop ends at once, the entry point's
// shutdown sequence returns, nothing is logged. Once with the configured
// minimum separation of the capture reader (100 ms) and once with none, so
// that every sample reaches the capture listener and the view's updates
// queue up on the GTK thread while the window goes away. The program runs in
// this process under G_DEBUG=fatal-warnings: a GTK warning aborts the test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "e2e_domain.h"
#include "person.h"
#include "window_close.h"
#include "window_fault.h"
#include "window_view.h"
#include "zomlet_session.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kDiscovery = milliseconds(30000);
constexpr auto kBound = milliseconds(10000);
constexpr int kRate = 10000;  // samples per second of the streaming writer

struct StreamCase {
  const char* name;
  const char* separation_nanosec;  // DATA_CAPTURE's minimum_separation
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class E2eStreamClose : public ::testing::TestWithParam<StreamCase> {};

// The sequence number of the sample the capture view shows; -1 without one.
long shown_sequence(const std::string& text) {
  const size_t at = text.find("sequence: ");
  return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + 10, nullptr, 10);
}

std::string buffer(e2e::ZomletSession& session, GtkBuilder* builder, const char* id) {
  std::string text;
  session.on_gtk([&] { text = e2e::buffer_text(builder, id); });
  return text;
}

TEST_P(E2eStreamClose, WindowClosedWhileTenThousandSamplesPerSecondStreamIntoTheCaptureEndsTheProgramCleanly) {
  e2e::E2eDomain domain;
  ASSERT_TRUE(domain.edit_program_config("nanosec: 100000000", std::string("nanosec: ") + GetParam().separation_nanosec));
  // One participant of our middleware, described by its own monitoring,
  // with one writer on zomlet_load/fast writing evenly at kRate (and one
  // that writes nothing: the load needs an endpoint of its own).
  zomlet_test::ChildProcess load;
  ASSERT_TRUE(load.start(zomlet_test::built_program("tools/zomlet-load/zomlet-load"),
                         {"--domain", std::to_string(domain.domain()), "--participants", "1", "--writers", "1",
                          "--readers", "0", "--rate", "0", "--fast-writer", std::to_string(kRate), "--duration", "300"}));
  std::string ready;
  ASSERT_TRUE(load.read_line(&ready));
  ASSERT_EQ(ready.rfind("READY ", 0), 0u) << ready;

  auto session = std::make_unique<e2e::ZomletSession>();
  std::string error;
  ASSERT_TRUE(session->start(&error)) << error;
  e2e::Person person(session.get(), ".");
  double close_seconds = -1;
  double rate = 0;  // samples per second the capture view saw go by
  size_t rss_at_close_kb = 0;
  session->run(
      [&] {
        if (!person.find_window()) return;
        GtkBuilder* b = person.builder();
        std::string participant, writer;
        ASSERT_TRUE(session->wait_gtk(
            [&] { return e2e::find_on_topic(e2e::displayed_rows(b), "zomlet_load/fast", &participant, &writer); },
            kDiscovery))
            << "the streaming writer's row never appeared";
        ASSERT_TRUE(person.expand(participant));
        ASSERT_TRUE(person.select(writer));
        bool capture_on = false;
        session->on_gtk([&] {
          capture_on = gtk_switch_get_state(GTK_SWITCH(gtk_builder_get_object(b, "data_capture_switch"))) != FALSE;
        });
        ASSERT_TRUE(capture_on) << "the capture is on from the start";
        // The capture view follows the stream: each look shows a later sample.
        ASSERT_TRUE(session->wait_gtk(
            [&] { return e2e::buffer_text(b, "data_capture_buffer").find("sequence: ") != std::string::npos; },
            kBound))
            << buffer(*session, b, "data_capture_buffer");
        // The sequence numbers it shows rise at the writer's rate.
        const auto first_at = std::chrono::steady_clock::now();
        const long first = shown_sequence(buffer(*session, b, "data_capture_buffer"));
        std::this_thread::sleep_for(milliseconds(1500));  // the span the rate is measured over
        const std::string later = buffer(*session, b, "data_capture_buffer");
        rate = (shown_sequence(later) - first) /
               std::chrono::duration<double>(std::chrono::steady_clock::now() - first_at).count();
        EXPECT_GT(rate, kRate / 10) << "the capture follows the stream: " << later;

        rss_at_close_kb = e2e::rss_kb();
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(e2e::ask_window_to_close(std::stoul(person.window_id())));
        EXPECT_TRUE(session->wait_closed(milliseconds(20000))) << "the main loop never ended";
        close_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      },
      seconds(120));
  const double shutdown_seconds = e2e::shut_down_within(&session, seconds(20));
  printf("stream_close_%s: capture saw %.0f samples/s; main loop ended %.3f s after the close request, "
         "shutdown sequence %.3f s; RSS at close %zu kB\n",
         GetParam().name, rate, close_seconds, shutdown_seconds, rss_at_close_kb);
  EXPECT_GE(close_seconds, 0) << "the window was closed from outside";
  EXPECT_EQ(domain.logged_warnings(), std::vector<std::string>{});

  // The writer streamed on throughout and stops cleanly.
  load.kill_now(SIGTERM);
  int status = -1;
  EXPECT_TRUE(load.wait_exit(&status, seconds(20)));
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Separation, E2eStreamClose,
                         ::testing::Values(StreamCase{"configured", "100000000"}, StreamCase{"none", "0"}),
                         [](const ::testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

}  // namespace
