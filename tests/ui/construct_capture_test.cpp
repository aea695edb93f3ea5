// Capture facing a plain Cyclone application in a process of its own
// (construct_writer: idlc's types, one topic per XTypes construct), through
// the real monitor: each writer's description is derived from discovery,
// its metastring converted from the TypeObject fetched from the peer, and
// the capture view shows the values written (unions by branch, optionals
// present and absent, arrays by index).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor/dds_support.h"
#include "monitor/monitor.h"
#include "panel_support.h"
#include "support/dds_env.h"
#include "tests/middleware/typesys/construct_cases.h"
#include "ui/detail/data_capture.h"
#include "ui/detail/detail_info.h"
#include "ui/target_kind.h"
#include "ui/zomlet_ui.h"
#include "ui/zomlet_ui_views.h"

namespace {

// The table's rendering (indentation 2) as the window shows it: indentation
// 4, then what capture does to every rendering.
std::string as_shown(const std::string& dump) {
  std::string indented;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size() - 1;
    size_t spaces = 0;
    while (start + spaces < end && dump[start + spaces] == ' ') ++spaces;
    indented += std::string(2 * spaces, ' ') + dump.substr(start + spaces, end + 1 - start - spaces);
    start = end + 1;
  }
  std::vector<char> buffer(indented.begin(), indented.end());
  buffer.push_back('\0');
  std::string shown;
  data_capture_text(buffer.data(), indented.size(), &shown);
  return shown;
}

class ConstructCapture : public MonitorDdsTest {
 protected:
  std::string extra_yaml() const override {
    return "monitoring:\n  subscribe: true\n  publish: false\n  period: 1\n  description_period: 1\n";
  }
  void SetUp() override {
    MonitorDdsTest::SetUp();
    ui_.builder = zomlet_ui_build_window();
    ASSERT_NE(ui_.builder, nullptr);
    ASSERT_TRUE(zomlet_ui_create_views(&ui_));  // brings the monitor up
    ASSERT_TRUE(writer_.start(zomlet_test::built_program("tests/ui/construct_writer"), {std::to_string(domain_)}));
    ASSERT_TRUE(writer_.wait_for_line("ready"));
  }
  void TearDown() override {
    if (ui_.builder != nullptr) {
      zomlet_ui_destroy_views(&ui_);
      GObject* window = gtk_builder_get_object(ui_.builder, "window");
      g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
      gtk_widget_destroy(GTK_WIDGET(window));
      g_object_unref(ui_.builder);
    }
    writer_.send_line("done");
    int status = 0;
    writer_.wait_exit(&status);
    zomlet_monitor_shutdown();
    MonitorDdsTest::TearDown();
  }
  // The alive writer on topic whose description carries a metastring.
  DataWriterInfo* described_writer(const std::string& topic) {
    DataWriterInfo* found = nullptr;
    zomlet_test::wait_until([&] {
      Monitor* m = ZOMLET_MONITOR.load();
      MonitorLockGuard guard(&m->description_lock);
      registry_visit<DataWriterInfo>(m->writers, [&](DataWriterInfo* w) {
        if (w->alive && w->description != nullptr && w->description->metastring != nullptr &&
            w->description->topic_name != nullptr && topic == w->description->topic_name)
          found = w;
      });
      return found != nullptr;
    });
    return found;
  }
  std::string capture_text() { return buffer_text(ui_.detail_info->capture_buffer); }

  zomlet_ui ui_{};
  zomlet_test::ChildProcess writer_;
};

TEST_F(ConstructCapture, EveryConstructIsCapturedWithTheValuesWritten) {
  for (const construct_cases::Case& c : construct_cases::cases()) {
    SCOPED_TRACE(c.name);
    DataWriterInfo* w = described_writer(std::string("construct_") + c.name);
    ASSERT_NE(w, nullptr) << "no metastring was converted from the peer's TypeObject";
    zomlet_ui_set_target(&ui_, TARGET_KIND_WRITER, w);
    ASSERT_NE(ui_.detail_info->target->reader, nullptr) << capture_text();
    const std::string expected = as_shown(c.dump);
    EXPECT_TRUE(pump_until([&] { return capture_text() == expected; }))
        << "shown:\n" << capture_text() << "\nexpected:\n" << expected;
  }
}

}  // namespace
