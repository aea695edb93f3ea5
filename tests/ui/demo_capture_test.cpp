// Capture against zomlet-demo in its own process, through the real monitor:
// the selected writer's description (from the demo's monitoring data, or
// derived from discovery for its plain Cyclone application) gives the
// metastring, and the capture view shows the demo's samples.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstring>
#include <string>

#include "monitor/dds_support.h"
#include "monitor/monitor.h"
#include "panel_support.h"
#include "support/dds_env.h"
#include "ui/detail/detail_info.h"
#include "ui/target_kind.h"
#include "ui/zomlet_ui.h"
#include "ui/zomlet_ui_views.h"

namespace {

// Checks that samples of another process reach the capture view. The fixture builds the window,
// creates the views and then starts the demo as a child on the test's own domain. The test waits
// for a writer with a metastring, makes it the panel's target and pumps until the expected text
// appears, first for the talker and then for the plain writer on the same panel.
class DemoCapture : public MonitorDdsTest {
 protected:
  std::string extra_yaml() const override {
    return "monitoring:\n  subscribe: true\n  publish: true\n  period: 1\n  description_period: 1\n";
  }
  void SetUp() override {
    MonitorDdsTest::SetUp();
    ui_.builder = zomlet_ui_build_window();
    ASSERT_NE(ui_.builder, nullptr);
    ASSERT_TRUE(zomlet_ui_create_views(&ui_));  // brings the monitor up
    ASSERT_TRUE(demo_.start(zomlet_test::built_program("tools/zomlet-demo/zomlet-demo"),
                            {"--domain", std::to_string(domain_), "--duration", "60"}));
  }
  void TearDown() override {
    // The builder is null if SetUp stopped before the window was built; the child and the monitor
    // are still dealt with below.
    if (ui_.builder != nullptr) {
      zomlet_ui_destroy_views(&ui_);
      GObject* window = gtk_builder_get_object(ui_.builder, "window");
      // No gtk_main is running here, and gtk_main_quit outside a main loop raises a GTK critical,
      // so the handler goes before the window is destroyed.
      g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
      gtk_widget_destroy(GTK_WIDGET(window));
      g_object_unref(ui_.builder);
    }
    demo_.kill_now(SIGTERM);
    int status = 0;
    // Waiting after the signal ensures the demo has ended before the monitor is shut down.
    demo_.wait_exit(&status);
    zomlet_monitor_shutdown();
    MonitorDdsTest::TearDown();
  }
  // The alive writer on topic whose description carries a metastring.
  DataWriterInfo* described_writer(const char* topic) {
    // Stays null if the wait runs out, so callers assert on it. The visitor does not stop at a
    // match, so a later match replaces an earlier one.
    DataWriterInfo* found = nullptr;
    zomlet_test::wait_until([&] {
      Monitor* m = ZOMLET_MONITOR.load();
      MonitorLockGuard guard(&m->description_lock);
      registry_visit<DataWriterInfo>(m->writers, [&](DataWriterInfo* w) {
        // The null checks come before strcmp because a writer can be in the registry before its
        // description, metastring or topic name is.
        if (w->alive && w->description != nullptr && w->description->metastring != nullptr &&
            w->description->topic_name != nullptr && strcmp(w->description->topic_name, topic) == 0)
          found = w;
      });
      return found != nullptr;
    });
    return found;
  }
  std::string capture_text() { return buffer_text(ui_.detail_info->capture_buffer); }

  zomlet_ui ui_{};
  zomlet_test::ChildProcess demo_;
};

TEST_F(DemoCapture, ATalkerOfOurMiddlewareAndAPlainCycloneWriterAreCaptured) {
  DataWriterInfo* talker = described_writer("rt/chatter");
  ASSERT_NE(talker, nullptr) << "the demo's talker was never described with a metastring";
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, talker);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(capture_text().rfind("Metastring: ", 0), 0u) << capture_text();
  ASSERT_NE(ui_.detail_info->target->reader, nullptr);
  EXPECT_TRUE(pump_until([&] { return capture_text().find("data: \"Hello World") != std::string::npos; }))
      << capture_text();

  DataWriterInfo* plain = described_writer("plain/humidity");
  ASSERT_NE(plain, nullptr) << "no metastring was converted from the plain application's TypeObject";
  zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, plain);
  ASSERT_NE(ui_.detail_info->target->reader, nullptr);
  // Only the field's name is looked for, so the check holds whatever value the sample carries.
  EXPECT_TRUE(pump_until([&] { return capture_text().find("percent: ") != std::string::npos; })) << capture_text();
}

}  // namespace
