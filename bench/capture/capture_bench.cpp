// Data capture of a topic written at 10,000 samples per second with a
// minimum separation of 0, on the real window (shown, under a private Xvfb):
//   tick_idle_ms / tick_capturing_ms  the one-second refresh of the detail
//                 panel (statistics tree and status text), the longest of
//                 the ticks, without and with capture;
//   tick_late_capturing_ms  how late a 100 ms timeout ran at worst while
//                 capturing (the GTK thread's responsiveness);
//   peak_queued_renderings  most renderings waiting for the GTK thread at
//                 once (each reader keeps only its latest);
//   samples_written_per_s, renderings_shown_per_s, renderings_replaced.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "app/config.h"
#include "middleware/dcps.h"
#include "middleware/util.h"
#include "monitor/monitor.h"
#include "monitor/support.h"
#include "support/dds_env.h"
#include "ui/detail/data_capture.h"
#include "ui/detail/detail_info.h"
#include "ui/zomlet_ui.h"
#include "ui/zomlet_ui_views.h"
#include "xvfb.h"

namespace {

// write_at_rate sends kRate / 1000 samples per millisecond, here 10, so a rate that is not a
// multiple of 1000 would be rounded down.
constexpr int kRate = 10000;
constexpr auto kPhase = std::chrono::seconds(4);
constexpr const char* kType = "Bench::Sample";
// The type description for create_from_metadata, one line per entry. kMetastring holds the same
// four lines joined by newlines; the two must change together, and Sample must keep its fields in
// the order of the members here.
const char* const kLines[] = {"!a{(type=Bench::Sample,member=3)", "i(key,name=id)", "'(name=text)", "l(name=stamp)"};
const char* const kMetastring = "!a{(type=Bench::Sample,member=3)\ni(key,name=id)\n'(name=text)\nl(name=stamp)";
struct Sample {
  int32_t id;
  char* text;
  int64_t stamp;
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

DDS::DomainParticipant* participant(DDS::DomainId_t domain, const char* name) {
  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos qos{};
  DDS::DomainParticipantFactory::get_default_participant_qos(factory, &qos);
  DDS::DomainParticipant* p = DDS::DomainParticipantFactory::create_participant(factory, domain, &qos, nullptr, 0);
  DDS::DomainParticipantQos::finalize(&qos);
  if (p != nullptr) DDS::DomainParticipant::set_name(p, name);
  return p;
}

// The steps depend on each other: the type support is initialised before it is registered, and the
// type is registered before create_topic refers to it by name. Each default QoS is finalized once
// the entity has been created from it. Null means that no usable writer exists.
DDS::DataWriter* bench_writer(DDS::DomainParticipant* p) {
  DDS::TypeSupport* ts = DDS::TypeSupport::create_from_metadata(kLines, 4);
  if (ts == nullptr || DDS::TypeSupport::finish_initialization(ts) != DDS::RETCODE_OK) return nullptr;
  DDS::TypeSupport::register_type(ts, p, kType);
  DDS::TopicQos tq{};
  DDS::DomainParticipant::get_default_topic_qos(p, &tq);
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(p, "bench/capture", kType, &tq, nullptr, 0);
  DDS::TopicQos::finalize(&tq);
  DDS::PublisherQos pq{};
  DDS::DomainParticipant::get_default_publisher_qos(p, &pq);
  DDS::Publisher* publisher = DDS::DomainParticipant::create_publisher(p, &pq, nullptr, 0);
  DDS::PublisherQos::finalize(&pq);
  DDS::DataWriterQos wq{};
  DDS::Publisher::get_default_datawriter_qos(publisher, &wq);
  DDS::DataWriter* w = DDS::Publisher::create_datawriter(publisher, topic, &wq, nullptr, 0);
  DDS::DataWriterQos::finalize(&wq);
  return w;
}

// Writes kRate samples per second over 10 instances until stopped.
void write_at_rate(DDS::DataWriter* writer, const std::atomic<bool>* stop, std::atomic<uint64_t>* written) {
  std::string text(120, 'x');
  Sample s{0, text.data(), 0};
  // The deadline moves on by exactly 1 ms per batch, whatever the batch took, so delays do not add
  // up. After a stall of 3 ms the sleeps return at once until the late batches have been sent.
  auto next = std::chrono::steady_clock::now();
  while (!stop->load()) {
    for (int i = 0; i < kRate / 1000; ++i) {
      // The running count modulo 10 walks through the ids 0 to 9, so a batch of 10 writes each
      // instance once and each gets 1000 samples per second.
      s.id = static_cast<int32_t>(written->load() % 10);
      s.stamp = static_cast<int64_t>(written->load());
      DDS::DataWriter::write(writer, &s, &DDS::HANDLE_NIL);
      written->fetch_add(1);
    }
    next += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(next);
  }
}

struct Phase {
  double tick_max_ms = 0;
  double late_max_ms = 0;
  uint64_t shown = 0;
};

// Lives on the stack of run_phase and is handed to on_tick by pointer; due is when the next tick
// should run, end is when the phase may stop.
struct LoopState {
  DetailInfo* info;
  Phase* phase;
  GMainLoop* loop;
  std::chrono::steady_clock::time_point due;
  std::chrono::steady_clock::time_point end;
  guint changed_handler;
};

gboolean on_tick(gpointer data) {
  auto* s = static_cast<LoopState*>(data);
  const auto now = std::chrono::steady_clock::now();
  // How far past its due time this tick runs. Due at 100 ms and run at 130 ms counts as 30 ms
  // late; the next is then due at 230 ms, so one delay is not counted twice.
  s->phase->late_max_ms = std::max(s->phase->late_max_ms, std::chrono::duration<double, std::milli>(now - s->due).count());
  s->due = now + std::chrono::milliseconds(100);
  const auto start = std::chrono::steady_clock::now();
  // The refresh is timed apart from the lateness, but one that takes longer than 100 ms makes the
  // next tick late as well.
  detail_info_update(s->info);
  s->phase->tick_max_ms = std::max(s->phase->tick_max_ms, ms_since(start));
  // Tested after the refresh, so the last tick is measured too; with kPhase at 4 s a phase has
  // about 40 ticks.
  if (now >= s->end) {
    g_main_loop_quit(s->loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// The timeout and the signal handler both point at locals of this function. That holds because
// on_tick ends the loop and removes its own source in the same call, and the handler is
// disconnected before the return.
Phase run_phase(DetailInfo* info) {
  Phase phase;
  LoopState state{info, &phase, g_main_loop_new(nullptr, FALSE), {}, {}, 0};
  state.changed_handler = g_signal_connect_swapped(
      info->capture_buffer, "insert-text",
      G_CALLBACK(+[](gpointer p, GtkTextIter*, gchar*, gint) { static_cast<Phase*>(p)->shown += 1; }), &phase);
  state.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  state.end = std::chrono::steady_clock::now() + kPhase;
  g_timeout_add(100, on_tick, &state);
  g_main_loop_run(state.loop);
  g_signal_handler_disconnect(info->capture_buffer, state.changed_handler);
  g_main_loop_unref(state.loop);
  return phase;
}

}  // namespace

int main() {
  gui_test_require_fatal_warnings();
  setenv("NO_AT_BRIDGE", "1", 1);
  XvfbServer server;
  std::string error;
  if (!server.start(&error) || !gtk_init_check(nullptr, nullptr)) {
    fprintf(stderr, "no display: %s\n", error.c_str());
    return 1;
  }
  // GTK's initialisation sets the locale from the environment, so this has to follow it; otherwise
  // the figures could be printed with a decimal comma.
  setlocale(LC_NUMERIC, "C");
  const std::string config_path = zomlet_test::use_loopback_config();
  ZomletConfig config{};  // minimum separation 0
  // Points at a local, not at a heap record, so zomlet_config_shutdown, which frees the record,
  // must not be called in this program.
  ZOMLET_CONFIG.store(&config);
  RegistryMonitor registry;
  ZOMLET_MONITOR.store(registry.get());

  const DDS::DomainId_t domain = zomlet_test::claim_domain(201);
  if (domain < 0) {
    fprintf(stderr, "every test domain stayed taken for a minute\n");
    return 1;
  }
  DDS::DomainParticipant* monitor_participant = participant(domain, "zomlet");
  DDS::DomainParticipant* peer = participant(domain, "peer");
  DDS::DataWriter* writer = peer != nullptr ? bench_writer(peer) : nullptr;
  zomlet_ui ui{};
  ui.builder = zomlet_ui_build_window();
  if (monitor_participant == nullptr || writer == nullptr || ui.builder == nullptr || !zomlet_ui_create_views(&ui)) {
    fprintf(stderr, "set-up failed\n");
    return 1;
  }
  gtk_widget_show_all(GTK_WIDGET(gtk_builder_get_object(ui.builder, "window")));

  // The writer's record, with statistics for the refresh to render.
  const DDS::EntityKey_t key = test_key(9, 0x02, 1);
  DataWriterInfo* record = nullptr;
  {
    // Descriptions and statistics have separate locks, so the record is filled in two blocks and
    // neither lock is held while the other is taken.
    MonitorLockGuard guard(&registry->description_lock);
    record = registry_add_writer(registry.get(), &key);
    record->description = writer_description(registry.get(), key, "bench/capture", kType);
    record->description->metastring = DDS::string_duplicate(kMetastring);
    DDS::DataWriter::get_qos(writer, &record->description->qos);
    record->alive = true;
  }
  {
    MonitorLockGuard guard(&registry->statistics_lock);
    record->statistics = writer_statistics(registry.get(), key, 1);
    record->statistics_ms = registry_now_ms();
  }

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> written{0};
  // Writing starts before the idle phase, so both phases run under the same load and the capture
  // switch makes the difference between them.
  std::thread load(write_at_rate, writer, &stop, &written);

  gtk_switch_set_active(ui.detail_info->capture_switch, FALSE);
  zomlet_ui_set_target(&ui, 2, record);
  const Phase idle = run_phase(ui.detail_info);

  gtk_switch_set_active(ui.detail_info->capture_switch, TRUE);
  // Clears what the queue counted earlier, so that peak and replaced belong to the capturing
  // phase.
  data_capture_queue_stats_reset();
  const uint64_t written_before = written.load();
  const auto start = std::chrono::steady_clock::now();
  const Phase capturing = run_phase(ui.detail_info);
  // The measured time and not kPhase, since a phase ends on the first tick at or after its end.
  const double seconds = ms_since(start) / 1000.0;
  const CaptureQueueStats queue = data_capture_queue_stats();

  stop.store(true);
  load.join();
  printf("tick_idle_ms: %.3f ms\n", idle.tick_max_ms);
  printf("tick_capturing_ms: %.3f ms\n", capturing.tick_max_ms);
  printf("tick_late_idle_ms: %.3f ms\n", idle.late_max_ms);
  printf("tick_late_capturing_ms: %.3f ms\n", capturing.late_max_ms);
  printf("peak_queued_renderings: %llu renderings\n", static_cast<unsigned long long>(queue.peak));
  printf("samples_written_per_s: %.0f samples/s\n", (written.load() - written_before) / seconds);
  printf("renderings_shown_per_s: %.0f renderings/s\n", capturing.shown / seconds);
  printf("renderings_replaced: %llu renderings\n", static_cast<unsigned long long>(queue.replaced));

  // The views go first, while the widgets of the window still exist. The participants go after
  // them, when the load thread has been joined and no longer writes.
  zomlet_ui_destroy_views(&ui);
  GObject* window = gtk_builder_get_object(ui.builder, "window");
  // With the handler left in place, destroying the window would call gtk_main_quit. The phases
  // here run their own GMainLoop and not gtk_main, and GTK reports such a call as a critical
  // message.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
  gtk_widget_destroy(GTK_WIDGET(window));
  DDS::DomainParticipantFactory::shutdown();
  ZOMLET_MONITOR.store(nullptr);
  ZOMLET_CONFIG.store(nullptr);
  unlink(config_path.c_str());
  return 0;
}
