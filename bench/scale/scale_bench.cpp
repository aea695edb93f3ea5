// zomlet at scale, end to end, over a series of domain sizes: for each size
// and run, a process of its own (this program again, ZOMLET_SCALE_ONE set to
// the size) runs zomlet's real UI stack (the window shown under a private
// Xvfb, the real monitor) against zomlet-load in other processes: 100
// endpoints per participant (50 writers, 50 readers; see
// ZOMLET_SCALE_PER_PARTICIPANT), statistics every second, plus one writer at
// 1,000 samples/s. Each run measures:
//   rows_*          from zomlet's start until every endpoint has its row
//                   (in the store and through the filter model), against a
//                   plain Cyclone DCPSPublication/DCPSSubscription reader
//                   (scale_anchor) started at the same moment;
//   gap_*           the main loop's longest gap, seen by a 5 ms timer: while
//                   the rows fill, over expanding every participant, and in
//                   each scenario below (what the person sees as a freeze);
//                   the benchmark's own counting of rows and records in the
//                   main loop is not counted in a gap (GapProbe::Aside), and
//                   gap_fill_bench_own_longest is the longest such count;
//   expand_all      from the start of the window's expansion of every
//                   participant (in slices from the main loop) until the
//                   last one is expanded;
//   tick_steady_*   the controller's refresh (entity tree, then detail
//                   panel) with steady rates, every row expanded;
//   cpu_steady*     this process's CPU (% of one core), its GTK thread's,
//                   and that of Cyclone's receive and delivery threads
//                   (recv*, dq.*, tev); cpu_steady_over_receive is the
//                   process over those threads; every CPU figure is taken
//                   with the gap probe's timer stopped, and the gap in a
//                   window as long after it (cpu_steady_with_gap_probe: the
//                   process's CPU there, the timer's cost included);
//   memory_rss      resident memory after the steady window;
//   memory_rss_rings_full  the same with every rate-history ring at the
//                   length it reaches after the window (five minutes), its
//                   slots added to memory_rss as counted, not waited for;
//   tick_capture_*, cpu_capture*  the fast writer selected and captured
//                   (minimum separation 0), rates steady, and the CPU it
//                   costs beyond the steady window's;
//   tick_changing_* every rate changing every second, every row expanded,
//                   and then with the participants collapsed;
//   gap_churn       1,000 more endpoints replaced every 3 s beside the size.
// The parent prints, per size, each figure's median over the runs with its
// minimum and maximum, then memory as a slope between successive sizes.
//   ZOMLET_SCALE_SIZES   endpoints, comma-separated (default
//                        1000,3000,10000,20000,50000; multiples of 100)
//   ZOMLET_SCALE_RUNS    runs per size (default 3)
//   ZOMLET_SCALE_SECONDS length of the steady and changing windows (default
//                        20; capture, collapsed and churn windows a third)
//   ZOMLET_SCALE_THREADS=1 also prints every thread's CPU of the steady window
//                        (thread_cpu_*) and of the capture window
//                        (thread_cpu_capture_*)
//   ZOMLET_SCALE_PER_PARTICIPANT endpoints per participant (default 100,
//                        half writers; an even number): the load's processes
//                        grow with the square of the participants (about 20 GB
//                        at 500), fewer and larger participants reach 50k on
//                        a smaller machine
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/rate_history.h"
#include "scale_support.h"
#include "ui/zomlet_ui.h"

namespace {

constexpr int kWriters = 50;  // of a churn participant
constexpr int kReaders = 50;
constexpr int kFastRate = 1000;
constexpr int kChurnParticipants = 10;
const char* const kLoadTopics = "zomlet_load/topic_";
const char* const kFastTopic = "zomlet_load/fast";
const char* const kDefaultSizes = "1000,3000,10000,20000,50000";

using scale::Clock;

int fail(const std::string& reason) {
  std::fprintf(stderr, "scale_bench: %s\n", reason.c_str());
  return 1;
}

// "10k", "3k", "1500".
std::string size_label(int64_t endpoints) {
  return endpoints % 1000 == 0 ? std::to_string(endpoints / 1000) + "k" : std::to_string(endpoints);
}

// What one scenario window saw.
struct Window {
  scale::Series ticks;
  double cpu_percent = 0;
  double gtk_percent = 0;
  double receive_percent = 0;
  double gap_ms = 0;
  double cpu_with_probe_percent = 0;
};

// Ticks for `seconds` after `settle` ignored ticks, with the CPU of the
// process and of its threads, the gap probe stopped (its timer is not the
// monitor's cost); then `seconds` ticks more with the probe running, for the
// main loop's longest gap. With a thread_prefix, every thread's CPU is
// printed under it.
Window measure(scale::Zomlet& zomlet, scale::GapProbe& gaps, int settle, int seconds,
               const char* thread_prefix = nullptr) {
  Window window;
  gaps.stop();
  double cpu_start = 0;
  std::vector<std::pair<std::string, double>> threads_start;
  Clock::time_point start;
  int ticks = 0;
  zomlet.run_ticks([&](double ms) {
    if (++ticks == settle) {
      cpu_start = scale::process_cpu_seconds();
      threads_start = scale::thread_cpu_seconds();
      start = Clock::now();
    } else if (ticks > settle) {
      window.ticks.values.push_back(ms);
    }
    return static_cast<int>(window.ticks.values.size()) < seconds;
  });
  const double elapsed_s = scale::ms_between(start, Clock::now()) / 1000.0;
  const auto threads_end = scale::thread_cpu_seconds();
  window.cpu_percent = (scale::process_cpu_seconds() - cpu_start) / elapsed_s * 100;
  window.gtk_percent =
      (scale::thread_seconds(threads_end, "main") - scale::thread_seconds(threads_start, "main")) / elapsed_s * 100;
  window.receive_percent =
      (scale::cyclone_receive_seconds(threads_end) - scale::cyclone_receive_seconds(threads_start)) / elapsed_s * 100;
  if (thread_prefix != nullptr) scale::print_thread_cpu(threads_start, threads_end, elapsed_s, thread_prefix);

  gaps.start();
  const double probed_cpu_start = scale::process_cpu_seconds();
  const Clock::time_point probed_start = Clock::now();
  int probed_ticks = 0;
  zomlet.run_ticks([&](double) { return ++probed_ticks < seconds; });
  window.gap_ms = gaps.longest_ms();
  window.cpu_with_probe_percent = (scale::process_cpu_seconds() - probed_cpu_start) /
                                  (scale::ms_between(probed_start, Clock::now()) / 1000.0) * 100;
  return window;
}

// The main loop's longest gap while action runs from inside it, until
// busy() no longer holds, and for `after` beyond.
double gap_around(scale::Zomlet& zomlet, scale::GapProbe& gaps, const std::function<void()>& action,
                  const std::function<bool()>& busy, std::chrono::milliseconds after) {
  std::function<void()> call = action;
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      &call);
  gaps.restart();
  zomlet.run_for(std::chrono::milliseconds(20));
  while (busy()) g_main_context_iteration(nullptr, TRUE);
  zomlet.run_for(after);
  return gaps.longest_ms();
}

// One size, one run, in this process.
int run_one(int64_t endpoints) {
  gui_test_require_fatal_warnings();
  const int seconds = static_cast<int>(scale::seconds_from_env("ZOMLET_SCALE_SECONDS", 20));
  const int short_seconds = std::max(5, seconds / 3);
  const bool print_threads = std::getenv("ZOMLET_SCALE_THREADS") != nullptr;
  int processes = 0, per_process = 0;
  scale::layout(endpoints, &processes, &per_process);
  const int writers = scale::per_participant() / 2, readers = scale::per_participant() / 2;
  const int64_t expected_writers = static_cast<int64_t>(processes) * per_process * writers;
  const int64_t expected_readers = static_cast<int64_t>(processes) * per_process * readers;
  // A domain of its own (the discovery tag keeps the traffic apart; the
  // claim keeps the participant indexes).
  const int domain = zomlet_test::claim_domain(230);
  if (domain < 0) return fail("every test domain stayed taken for a minute");
  const std::string tag = "scale" + std::to_string(getpid());
  std::string error;
  scale::Zomlet zomlet;
  if (!zomlet.prepare(domain, tag, true, &error)) return fail(error);

  scale::Load load;
  if (!load.start(domain, tag,
                  {"--processes", std::to_string(processes), "--participants", std::to_string(per_process),
                   "--writers", std::to_string(writers), "--readers", std::to_string(readers), "--rate", "2",
                   "--steady", "--fast-writer", std::to_string(kFastRate)},
                  &error))
    return fail(error);
  if (load.endpoints() != endpoints) return fail("the load has " + std::to_string(load.endpoints()) + " endpoints");
  sleep(3);  // the load's own processes match each other first
  scale::print_figure("scale_endpoints", static_cast<double>(endpoints), "endpoints");
  scale::print_figure("scale_participants", processes * per_process, "participants");

  // Rows: zomlet and the plain reader start together.
  const double rss_before = scale::process_rss_mb();
  const Clock::time_point start = Clock::now();
  scale::PlainReader anchor;
  if (!anchor.start(domain, expected_writers, expected_readers, kLoadTopics))
    return fail("cannot start scale_anchor");
  if (!zomlet.start(&error)) return fail(error);
  scale::GapProbe gaps;
  gaps.start();
  // The registry, every 20 ms: when every load endpoint (and the fast
  // writer) has a record, and a description.
  double discovered_ms = -1, described_ms = -1;
  zomlet.add_probe(std::chrono::milliseconds(20), [&] {
    int64_t records = 0, described = 0;
    zomlet.registry_counts(&records, &described);
    const double now = scale::ms_between(start, Clock::now());
    if (discovered_ms < 0 && records > endpoints) discovered_ms = now;
    if (described_ms < 0 && described > endpoints) described_ms = now;
    return described_ms < 0 && now < 600000;
  });
  Clock::time_point rows_at;
  const int64_t rows = zomlet.run_until_rows(kLoadTopics, endpoints, start, &rows_at);
  const double gap_fill = gaps.longest_ms();
  const double fill_aside = gaps.longest_aside_ms();
  double plain_ms = 0;
  if (!anchor.seen_ms(start, &plain_ms)) return fail("the plain reader did not discover every endpoint");
  const double rows_ms = scale::ms_between(start, rows_at);
  scale::print_figure("rows_shown", static_cast<double>(rows), "endpoints");
  if (rows < endpoints) return fail("not every endpoint got its row");
  scale::print_figure("rows_plain_discovery", plain_ms, "ms");
  scale::print_figure("rows_registry_discovered", discovered_ms, "ms");
  scale::print_figure("rows_registry_described", described_ms, "ms");
  scale::print_figure("rows_all_shown", rows_ms, "ms");
  scale::print_target("rows_beyond_plain", rows_ms - plain_ms, 3000, "ms");
  scale::print_target("gap_fill", gap_fill, 50, "ms");
  scale::print_figure("gap_fill_bench_own_longest", fill_aside, "ms");

  // Every participant expanded, as the window expands them (in slices from
  // the main loop): the time until the last one is, and the main loop's
  // longest gap from the start until half a second after.
  Clock::time_point expand_start, expand_end;
  const double gap_expand = gap_around(
      zomlet, gaps,
      [&] {
        expand_start = Clock::now();
        zomlet.expand_all();
        zomlet.add_probe(std::chrono::milliseconds(1), [&] {
          if (zomlet.expanding()) return true;
          expand_end = Clock::now();
          return false;
        });
      },
      [&] { return expand_start == Clock::time_point{} || zomlet.expanding(); }, std::chrono::milliseconds(500));
  scale::print_figure("expand_all", scale::ms_between(expand_start, expand_end), "ms");
  scale::print_target("gap_expand_all", gap_expand, 50, "ms");

  // Steady rates, every row expanded.
  const Window steady = measure(zomlet, gaps, 5, seconds, print_threads ? "thread_cpu_" : nullptr);
  scale::print_target("tick_steady_median", steady.ticks.median(), 16, "ms");
  scale::print_target("tick_steady_max", steady.ticks.max(), 50, "ms");
  scale::print_target("gap_steady", steady.gap_ms, 50, "ms");
  if (endpoints <= 10000)
    scale::print_target("cpu_steady", steady.cpu_percent, 10, "% of one core");
  else
    scale::print_figure("cpu_steady", steady.cpu_percent, "% of one core");
  scale::print_figure("cpu_steady_with_gap_probe", steady.cpu_with_probe_percent, "% of one core");
  scale::print_figure("cpu_steady_gtk", steady.gtk_percent, "% of one core");
  scale::print_figure("cpu_steady_cyclone_receive", steady.receive_percent, "% of one core");
  scale::print_target("cpu_steady_over_receive",
                      steady.receive_percent > 0 ? steady.cpu_percent / steady.receive_percent : 0, 1.5, "x");
  const double rss = scale::process_rss_mb();
  scale::print_figure("memory_rss_before_start", rss_before, "MB");
  scale::print_figure("memory_rss", rss, "MB");
  // The rate rings hold a fraction of their window here; a monitor that has
  // run for the window holds them whole: the same, plus what they lack.
  const RateHistory* history = zomlet.ui()->rate_history;
  scale::print_figure("memory_rss_rings_full",
                      rss + static_cast<double>(history->bytes_held_when_full() - history->bytes_held()) / (1024.0 * 1024.0),
                      "MB");

  // The fast writer selected and captured.
  if (!zomlet.select_writer(kFastTopic)) return fail("no row for the fast writer");
  zomlet.set_capture(true);
  const uint64_t shown_before = zomlet.renderings_shown();
  const Clock::time_point capture_start = Clock::now();
  const Window capture = measure(zomlet, gaps, 3, short_seconds, print_threads ? "thread_cpu_capture_" : nullptr);
  const double capture_s = scale::ms_between(capture_start, Clock::now()) / 1000.0;
  zomlet.set_capture(false);
  scale::print_figure("capture_renderings_shown", (zomlet.renderings_shown() - shown_before) / capture_s,
                      "renderings/s");
  scale::print_figure("tick_capture_median", capture.ticks.median(), "ms");
  scale::print_target("tick_capture_max", capture.ticks.max(), 20, "ms");
  scale::print_target("gap_capture", capture.gap_ms, 50, "ms");
  scale::print_figure("cpu_capture", capture.cpu_percent, "% of one core");
  scale::print_figure("cpu_capture_gtk", capture.gtk_percent, "% of one core");
  scale::print_target("cpu_capture_extra", capture.cpu_percent - steady.cpu_percent, 5, "% of one core");

  // Every rate changing every second.
  load.switch_rates();
  const Window changing = measure(zomlet, gaps, 3, seconds);
  scale::print_target("tick_changing_median", changing.ticks.median(), 150, "ms");
  scale::print_figure("tick_changing_max", changing.ticks.max(), "ms");
  scale::print_target("gap_changing", changing.gap_ms, 50, "ms");
  scale::print_figure("cpu_changing", changing.cpu_percent, "% of one core");
  zomlet.collapse_all();
  const Window collapsed = measure(zomlet, gaps, 3, short_seconds);
  scale::print_figure("tick_changing_collapsed_median", collapsed.ticks.median(), "ms");
  scale::print_target("gap_changing_collapsed", collapsed.gap_ms, 50, "ms");
  scale::print_figure("cpu_changing_collapsed", collapsed.cpu_percent, "% of one core");
  load.switch_rates();

  // Churn beside the size: 1,000 more endpoints, replaced every 3 s.
  zomlet.expand_all_now();
  scale::Load churn;
  if (!churn.start(domain, tag,
                   {"--participants", std::to_string(kChurnParticipants), "--writers", std::to_string(kWriters),
                    "--readers", std::to_string(kReaders), "--churn", "3"},
                   &error))
    return fail(error);
  const Window churning = measure(zomlet, gaps, 3, short_seconds);
  scale::print_figure("tick_churn_max", churning.ticks.max(), "ms");
  scale::print_target("gap_churn", churning.gap_ms, 50, "ms");
  if (!churn.stop()) return fail("the churn load did not stop cleanly");
  if (!load.stop()) return fail("zomlet-load did not stop cleanly");
  return 0;
}

// A figure over the runs of one size, in the order first printed.
struct Figure {
  std::string name;
  std::string unit;
  scale::Series values;
  bool has_target = false;
  double target = 0;
};

// Parses "name: value unit" into the figures of one size.
void take_line(const std::string& line, std::vector<Figure>* figures) {
  const size_t colon = line.find(": ");
  if (colon == std::string::npos) return;
  std::string name = line.substr(0, colon);
  std::istringstream rest(line.substr(colon + 2));
  double value = 0;
  if (!(rest >> value)) return;
  std::string unit;
  std::getline(rest >> std::ws, unit);
  const bool target = name.size() > 7 && name.compare(name.size() - 7, 7, "_target") == 0;
  if (target) name.resize(name.size() - 7);
  auto it = std::find_if(figures->begin(), figures->end(), [&](const Figure& f) { return f.name == name; });
  if (it == figures->end()) {
    figures->push_back(Figure{name, unit, {}, false, 0});
    it = figures->end() - 1;
  }
  if (target) {
    it->has_target = true;
    it->target = value;
  } else {
    it->values.values.push_back(value);
  }
}

double median_of(const std::vector<Figure>& figures, const std::string& name) {
  for (const Figure& f : figures)
    if (f.name == name) return f.values.median();
  return 0;
}

int drive() {
  const char* sizes_text = std::getenv("ZOMLET_SCALE_SIZES");
  std::vector<int64_t> sizes;
  std::stringstream list(sizes_text != nullptr && *sizes_text != '\0' ? sizes_text : kDefaultSizes);
  for (std::string item; std::getline(list, item, ',');) {
    const int64_t size = std::strtoll(item.c_str(), nullptr, 10);
    if (size < scale::per_participant() || size % scale::per_participant() != 0)
      return fail("ZOMLET_SCALE_SIZES: " + item + " is not a positive multiple of the endpoints per participant");
    sizes.push_back(size);
  }
  const int runs = static_cast<int>(scale::seconds_from_env("ZOMLET_SCALE_RUNS", 3));
  std::vector<std::pair<int64_t, double>> memory, full;  // endpoints, median RSS (rings as they are, and full)
  for (int64_t size : sizes) {
    std::vector<Figure> figures;
    for (int run = 0; run < runs; ++run) {
      setenv("ZOMLET_SCALE_ONE", std::to_string(size).c_str(), 1);
      zomlet_test::ChildProcess child;
      if (!child.start("/proc/self/exe", {})) return fail("cannot start a run");
      std::fprintf(stderr, "scale_bench: %s endpoints, run %d of %d\n", size_label(size).c_str(), run + 1, runs);
      for (std::string line; child.read_line(&line, std::chrono::minutes(15));) {
        std::fprintf(stderr, "  %s\n", line.c_str());
        take_line(line, &figures);
      }
      int status = -1;
      if (!child.wait_exit(&status, std::chrono::minutes(2)) || status != 0)
        return fail("the run at " + size_label(size) + " endpoints failed");
    }
    const std::string suffix = "_" + size_label(size);
    for (const Figure& f : figures) {
      std::printf("%s%s: %.3f %s (min %.3f, max %.3f, %zu runs)\n", f.name.c_str(), suffix.c_str(),
                  f.values.median(), f.unit.c_str(), f.values.min(), f.values.max(), f.values.values.size());
      if (f.has_target) std::printf("%s%s_target: %.3f %s\n", f.name.c_str(), suffix.c_str(), f.target, f.unit.c_str());
    }
    std::fflush(stdout);
    memory.emplace_back(size, median_of(figures, "memory_rss"));
    full.emplace_back(size, median_of(figures, "memory_rss_rings_full"));
  }
  // Memory as the slope between successive sizes, not spread over the
  // fixed start-up cost.
  const auto print_slopes = [](const std::vector<std::pair<int64_t, double>>& series, const char* prefix) {
    for (size_t i = 1; i < series.size(); ++i) {
      const auto& [from, from_mb] = series[i - 1];
      const auto& [to, to_mb] = series[i];
      const std::string name = prefix + size_label(from) + "_to_" + size_label(to);
      scale::print_target(name.c_str(), (to_mb - from_mb) / (static_cast<double>(to - from) / 1000.0), 6,
                          "MB per 1000 endpoints");
    }
  };
  print_slopes(memory, "memory_slope_");
  print_slopes(full, "memory_slope_rings_full_");
  return 0;
}

}  // namespace

int main() {
  const char* one = std::getenv("ZOMLET_SCALE_ONE");
  if (one != nullptr) return run_one(std::strtoll(one, nullptr, 10));
  return drive();
}
