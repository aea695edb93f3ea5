// entity_tree_update per tick, in milliseconds, for 100, 1,000 and 10,000
// endpoints in 100 participants, on the real window under a private Xvfb
// with the view realized and every row expanded:
//   first_fill    the first refresh, which creates every row and runs the
//                 diagnostics of every new writer and reader;
//   unchanged     a refresh with nothing changed (median of the ticks);
//   all_changed   a refresh after every counter changed (median);
//   late_endpoints  the refresh that brings every writer and reader in
//                 under participants already shown (a fresh window);
//   first_fill_one_topic  the first refresh with every endpoint on one
//                 topic (a fresh window), every part of it and GTK's work
//                 after it: the diagnostics of each new row meet the rows
//                 of the topic made before it;
//   *_draw        GTK's own work after a refresh (layout and drawing of the
//                 expanded rows), until the main loop is idle again.
// Half the endpoints of a participant are writers, half readers; writer and
// reader j of every participant share topic j, so each topic has an
// endpoint in all 100 participants and the diagnostics compare them all
// (their QoS and types match: no conflict is written).
// The Problems page's refresh (analysis, rows, reconciliation of the page
// and of the participants' Problems cells) on the same registry with the
// writers of one participant best effort, so that each of its writers
// fails with the reader of its topic in the 99 other participants:
//   problems_first     the refresh that fills the page;
//   problems_unchanged a refresh with the registry unchanged, as each
//                      statistics period leaves it (median): the window
//                      repeats no analysis then;
//   problems_analyse, problems_rows (texts), problems_page_update (page and
//                      Problems cells): the parts of a refresh after a
//                      change (medians);
//   problems_one_left  the refresh after one participant of them left.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "middleware/dcps.h"
#include "monitor/monitor.h"
#include "monitor/support.h"
#include "support/dds_env.h"
#include "ui/entity_tree/entity_filter.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/problems/problem_rows.h"
#include "ui/problems/problems_page.h"
#include "ui/zomlet_ui.h"
#include "ui/zomlet_ui_views.h"
#include "xvfb.h"

namespace {

constexpr int kParticipants = 100;
constexpr int kTicks = 15;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

double timed_update(EntityInfo* info) {
  auto start = std::chrono::steady_clock::now();
  entity_tree_update(info);
  return ms_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Registry {
  RegistryMonitor monitor;
  std::vector<DataWriterInfo*> writers;
  std::vector<DataReaderInfo*> readers;
};

void fill_participants(Registry& registry) {
  Monitor* m = registry.monitor.get();
  MonitorLockGuard guard(&m->description_lock);
  for (int p = 0; p < kParticipants; ++p) {
    DDS::EntityKey_t pkey = test_key(static_cast<uint8_t>(p + 1), 0x00);
    DomainParticipantInfo* participant = registry_add_participant(m, &pkey);
    participant->description = participant_description(m, pkey, "name=node;namespace=/bench;");
    participant->alive = true;
  }
}

// Writer and reader j of each participant on topic j / 2, or every one of
// them on one topic.
void fill_endpoints(Registry& registry, int endpoints, bool one_topic = false) {
  Monitor* m = registry.monitor.get();
  MonitorLockGuard guard(&m->description_lock);
  const int per_participant = endpoints / kParticipants;
  for (int p = 0; p < kParticipants; ++p) {
    for (int j = 0; j < per_participant; ++j) {
      std::string topic = "rt/bench/topic_" + std::to_string(one_topic ? 0 : j / 2);
      uint32_t entity = static_cast<uint32_t>(j + 1);
      if (j % 2 == 0) {
        DDS::EntityKey_t key = test_key(static_cast<uint8_t>(p + 1), 0x02, entity);
        DataWriterInfo* w = registry_add_writer(m, &key);
        w->description = writer_description(m, key, topic.c_str(), "bench_msgs::msg::dds_::Sample_");
        w->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
        w->statistics = writer_statistics(m, key, 1000);
        w->statistics_ms = registry_now_ms();
        w->statistics->sent_sample_count_change = 10;
        w->alive = true;
        registry.writers.push_back(w);
      } else {
        DDS::EntityKey_t key = test_key(static_cast<uint8_t>(p + 1), 0x07, entity);
        DataReaderInfo* r = registry_add_reader(m, &key);
        r->description = reader_description(m, key, topic.c_str(), "bench_msgs::msg::dds_::Sample_");
        r->description->qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
        r->statistics = reader_statistics(m, key, 1000);
        r->statistics_ms = registry_now_ms();
        r->statistics->recv_sample_count_change = 10;
        r->alive = true;
        registry.readers.push_back(r);
      }
    }
  }
}

// Statistics as they arrive every period: current, so that the views show
// their figures (figures older than two periods are shown as none).
void keep_statistics_current(Registry& registry) {
  MonitorLockGuard guard(&registry.monitor->statistics_lock);
  const int64_t now = registry_now_ms();
  for (DataWriterInfo* w : registry.writers) w->statistics_ms = now;
  for (DataReaderInfo* r : registry.readers) r->statistics_ms = now;
}

void change_every_counter(Registry& registry, uint64_t tick) {
  keep_statistics_current(registry);
  MonitorLockGuard guard(&registry.monitor->statistics_lock);
  for (DataWriterInfo* w : registry.writers) {
    w->statistics->sent_sample_count_change = 10 + tick;
    w->statistics->sent_sample_bytes_change = 1000 + tick;
  }
  for (DataReaderInfo* r : registry.readers) {
    r->statistics->recv_sample_count_change = 10 + tick;
    r->statistics->recv_sample_bytes_change = 1000 + tick;
  }
}

// The real window, its views and the registry as the process's monitor.
struct Window {
  explicit Window(Registry& registry) {
    ZOMLET_MONITOR.store(registry.monitor.get());
    ui.builder = zomlet_ui_build_window();
    if (ui.builder == nullptr || !zomlet_ui_create_views(&ui)) {
      fprintf(stderr, "cannot build the window\n");
      exit(1);
    }
    view = GTK_TREE_VIEW(gtk_builder_get_object(ui.builder, "entity_tree"));
    drain_events();  // mapped and drawn once, empty
  }
  ~Window() {
    g_signal_handlers_disconnect_by_data(view, &ui);
    zomlet_ui_destroy_views(&ui);
    GObject* window = gtk_builder_get_object(ui.builder, "window");
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit), nullptr);
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(ui.builder);
    drain_events();
    ZOMLET_MONITOR.store(nullptr);
  }
  zomlet_ui ui{};
  GtkTreeView* view = nullptr;
};

// The first refresh when every endpoint shares one topic: each new row's
// diagnostics meet every row of that topic made before it.
double one_topic_first_fill(int endpoints) {
  Registry registry;
  fill_participants(registry);
  fill_endpoints(registry, endpoints, true);
  Window window(registry);
  // Every part of the refresh, until the main loop is idle.
  auto start = std::chrono::steady_clock::now();
  entity_tree_update(window.ui.entity_tree);
  drain_events();
  return ms_since(start);
}

// Participants are described a tick before their writers and readers.
double late_endpoints(int endpoints) {
  Registry registry;
  fill_participants(registry);
  Window window(registry);
  entity_tree_update(window.ui.entity_tree);
  drain_events();
  fill_endpoints(registry, endpoints);
  return timed_update(window.ui.entity_tree);
}

void run(int endpoints) {
  Registry registry;
  fill_participants(registry);
  fill_endpoints(registry, endpoints);
  Window window(registry);
  zomlet_ui& ui = window.ui;
  GtkTreeView* view = window.view;

  double first = timed_update(ui.entity_tree);
  gtk_tree_view_expand_all(view);
  auto drawn = std::chrono::steady_clock::now();
  drain_events();
  double first_draw = ms_since(drawn);

  std::vector<double> unchanged, changed, changed_draw;
  for (int i = 0; i < kTicks; ++i) {
    keep_statistics_current(registry);
    unchanged.push_back(timed_update(ui.entity_tree));
    drain_events();
  }
  for (int i = 0; i < kTicks; ++i) {
    change_every_counter(registry, static_cast<uint64_t>(i + 1));
    changed.push_back(timed_update(ui.entity_tree));
    auto start = std::chrono::steady_clock::now();
    drain_events();
    changed_draw.push_back(ms_since(start));
  }
  // A filter typed: the refresh that applies it, then ticks with it in
  // force (counters changing), then the refresh that clears it.
  auto start = std::chrono::steady_clock::now();
  entity_filter_set_text(ui.entity_tree, "topic_1");
  const double filter_typed = ms_since(start);
  drain_events();
  std::vector<double> filtered, filtered_draw;
  for (int i = 0; i < kTicks; ++i) {
    change_every_counter(registry, static_cast<uint64_t>(kTicks + i + 1));
    filtered.push_back(timed_update(ui.entity_tree));
    auto drawn_from = std::chrono::steady_clock::now();
    drain_events();
    filtered_draw.push_back(ms_since(drawn_from));
  }
  const std::string count_text = entity_filter_count_text(ui.entity_tree);
  start = std::chrono::steady_clock::now();
  entity_filter_set_text(ui.entity_tree, "");
  const double filter_cleared = ms_since(start);
  drain_events();
  printf("entity_tree_update_first_fill_%d: %.2f ms\n", endpoints, first);
  printf("entity_tree_update_unchanged_%d: %.3f ms\n", endpoints, median(unchanged));
  printf("entity_tree_update_all_changed_%d: %.2f ms\n", endpoints, median(changed));
  printf("entity_tree_first_fill_draw_%d: %.2f ms\n", endpoints, first_draw);
  printf("entity_tree_all_changed_draw_%d: %.2f ms\n", endpoints, median(changed_draw));
  printf("entity_tree_filter_typed_%d: %.2f ms\n", endpoints, filter_typed);
  printf("entity_tree_update_filtered_all_changed_%d: %.2f ms (%s)\n", endpoints, median(filtered),
         count_text.c_str());
  printf("entity_tree_filtered_all_changed_draw_%d: %.2f ms\n", endpoints, median(filtered_draw));
  printf("entity_tree_filter_cleared_%d: %.2f ms\n", endpoints, filter_cleared);
  fflush(stdout);
}

void problems(int endpoints) {
  Registry registry;
  fill_participants(registry);
  fill_endpoints(registry, endpoints);
  for (DataWriterInfo* w : registry.writers)
    if (w->key.value[0] == 1) w->description->qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;
  Window window(registry);
  zomlet_ui& ui = window.ui;
  Monitor* m = registry.monitor.get();
  entity_tree_update(ui.entity_tree);
  drain_events();
  auto timed = [&] {
    auto start = std::chrono::steady_clock::now();
    problems_refresh(ui.problems, ui.entity_tree, m, ui.problems_analysis);
    return ms_since(start);
  };
  const double first = timed();
  drain_events();
  std::vector<double> unchanged;
  for (int i = 0; i < kTicks; ++i) {
    unchanged.push_back(timed());
    drain_events();
  }
  {
    MonitorLockGuard guard(&m->description_lock);
    for (DataReaderInfo* r : registry.readers)
      if (r->key.value[0] == 2) r->alive = false;
    ++m->description_generation;
  }
  std::vector<double> analyse, rows, page;
  for (int i = 0; i < kTicks; ++i) {
    auto start = std::chrono::steady_clock::now();
    std::vector<Problem> found;
    {
      MonitorLockGuard guard(&m->description_lock);
      found = problems_analyse(m, ProblemOptions{});
    }
    analyse.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    std::vector<ProblemRow> shown = problem_rows(found);
    std::vector<ParticipantProblems> counts = problem_counts(found);
    rows.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    problems_page_update(ui.problems, shown);
    entity_tree_set_problem_counts(ui.entity_tree, counts);
    page.push_back(ms_since(start));
  }
  printf("problems_analyse_%d: %.3f ms\n", endpoints, median(analyse));
  printf("problems_rows_%d: %.3f ms\n", endpoints, median(rows));
  printf("problems_page_update_%d: %.3f ms\n", endpoints, median(page));
  const double one_left = timed();
  printf("problems_shown_%d: %zu\n", endpoints, problems_page_count(ui.problems));
  printf("problems_first_%d: %.2f ms\n", endpoints, first);
  printf("problems_unchanged_%d: %.3f ms\n", endpoints, median(unchanged));
  printf("problems_one_left_%d: %.2f ms\n", endpoints, one_left);
  fflush(stdout);
}

}  // namespace

// Arguments: endpoint counts to run instead of 100 1000 10000.
int main(int argc, char** argv) {
  setenv("NO_AT_BRIDGE", "1", 1);
  XvfbServer server;
  std::string error;
  if (!server.start(&error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  setlocale(LC_NUMERIC, "C");
  // The detail panel captures through the participant "zomlet": one on the
  // loopback configuration and on a domain of this run's own, with no peer.
  setenv("OVRENDDS_CONFIG", ZOMLET_SOURCE_DIR "/config/zomlet_ovrendds.yaml", 1);
  const int domain = zomlet_test::claim_domain(230);
  if (domain < 0) {
    fprintf(stderr, "no free domain\n");
    return 1;
  }
  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos qos;
  DDS::DomainParticipantFactory::get_default_participant_qos(factory, &qos);
  DDS::DomainParticipant* participant =
      DDS::DomainParticipantFactory::create_participant(factory, domain, &qos, nullptr, 0);
  DDS::DomainParticipantQos::finalize(&qos);
  if (participant == nullptr || DDS::DomainParticipant::set_name(participant, "zomlet") != DDS::RETCODE_OK) {
    fprintf(stderr, "cannot create the participant \"zomlet\"\n");
    return 1;
  }
  std::vector<int> sizes = {100, 1000, 10000};
  if (argc > 1) sizes.clear();
  for (int i = 1; i < argc; ++i) sizes.push_back(atoi(argv[i]));
  for (int endpoints : sizes) {
    run(endpoints);
    printf("entity_tree_update_late_endpoints_%d: %.2f ms\n", endpoints, late_endpoints(endpoints));
    printf("entity_tree_update_first_fill_one_topic_%d: %.2f ms\n", endpoints, one_topic_first_fill(endpoints));
    fflush(stdout);
    problems(endpoints);
  }
  DDS::DomainParticipantFactory::shutdown();
  return 0;
}
