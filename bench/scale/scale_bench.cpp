// zomlet at scale, end to end: zomlet's real UI stack in this process (the
// window shown under a private Xvfb, the real monitor) against zomlet-load
// in other processes: 100 participants with 50 writers and 50 readers each
// (10,000 endpoints), statistics every second, plus one writer at 1,000
// samples/s. Prints each figure beside its target:
//   rows_*         from zomlet's start until every endpoint has its row
//                  (in the store and through the filter model), against a
//                  plain Cyclone DCPSPublication/DCPSSubscription reader
//                  (scale_anchor) started at the same moment;
//   tick_steady_*  the controller's refresh (entity tree, then detail panel)
//                  over a window with steady rates, every row expanded;
//   cpu_steady     this process's CPU over that window (% of one core);
//   memory_*       resident memory, and its growth per 1,000 endpoints;
//   tick_capture_* the refresh with the fast writer selected and captured
//                  (minimum separation 0), rates steady;
//   tick_changing_* the refresh with every rate changing every second, every
//                  row expanded, and then with the participants collapsed
//                  (cpu_changing*: GTK lays out every changed row it shows).
// ZOMLET_SCALE_SECONDS sets the length of each window (default 60).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scale_support.h"

namespace {

constexpr int kProcesses = 4;
constexpr int kParticipantsPerProcess = 25;
constexpr int kWriters = 50;
constexpr int kReaders = 50;
constexpr int kFastRate = 1000;
constexpr int64_t kExpectedWriters = static_cast<int64_t>(kProcesses) * kParticipantsPerProcess * kWriters;
constexpr int64_t kExpectedReaders = static_cast<int64_t>(kProcesses) * kParticipantsPerProcess * kReaders;
constexpr int64_t kEndpoints = kExpectedWriters + kExpectedReaders;
const char* const kLoadTopics = "zomlet_load/topic_";
const char* const kFastTopic = "zomlet_load/fast";

using scale::Clock;

int fail(const std::string& reason) {
  std::fprintf(stderr, "scale_bench: %s\n", reason.c_str());
  return 1;
}

int64_t steady_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Ticks for `seconds` after `settle` ignored ticks; the CPU used meanwhile
// in % of one core.
scale::Series measure_ticks(scale::Zomlet& zomlet, int settle, int seconds, double* cpu_percent) {
  scale::Series series;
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
      series.values.push_back(ms);
    }
    return static_cast<int>(series.values.size()) < seconds;
  });
  const double elapsed_s = scale::ms_between(start, Clock::now()) / 1000.0;
  if (cpu_percent != nullptr) *cpu_percent = (scale::process_cpu_seconds() - cpu_start) / elapsed_s * 100;
  // Where the time went, thread by thread (for profiling; ZOMLET_SCALE_THREADS=1).
  if (std::getenv("ZOMLET_SCALE_THREADS") != nullptr)
    scale::print_thread_cpu(threads_start, scale::thread_cpu_seconds(), elapsed_s);
  return series;
}

}  // namespace

int main() {
  gui_test_require_fatal_warnings();
  const int seconds = static_cast<int>(scale::seconds_from_env("ZOMLET_SCALE_SECONDS", 60));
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
                  {"--processes", std::to_string(kProcesses), "--participants", std::to_string(kParticipantsPerProcess),
                   "--writers", std::to_string(kWriters), "--readers", std::to_string(kReaders), "--rate", "2",
                   "--steady", "--fast-writer", std::to_string(kFastRate)},
                  &error))
    return fail(error);
  if (load.endpoints() != kEndpoints) return fail("the load has " + std::to_string(load.endpoints()) + " endpoints");
  sleep(3);  // the load's own processes match each other first
  scale::print_figure("scale_endpoints", static_cast<double>(kEndpoints), "endpoints");
  scale::print_figure("scale_participants", kProcesses * kParticipantsPerProcess, "participants");

  // Rows: zomlet and the plain reader start together.
  const double rss_before = scale::process_rss_mb();
  const Clock::time_point start = Clock::now();
  zomlet_test::ChildProcess anchor;
  if (!anchor.start(zomlet_test::built_program("bench/scale/scale_anchor"),
                    {std::to_string(domain), std::to_string(kExpectedWriters), std::to_string(kExpectedReaders),
                     kLoadTopics}))
    return fail("cannot start scale_anchor");
  if (!zomlet.start(&error)) return fail(error);
  // The registry, every 20 ms: when every load endpoint (and the fast
  // writer) has a record, and a description.
  double discovered_ms = -1, described_ms = -1;
  zomlet.add_probe(std::chrono::milliseconds(20), [&] {
    int64_t records = 0, described = 0;
    zomlet.registry_counts(&records, &described);
    const double now = scale::ms_between(start, Clock::now());
    if (discovered_ms < 0 && records > kEndpoints) discovered_ms = now;
    if (described_ms < 0 && described > kEndpoints) described_ms = now;
    return described_ms < 0 && now < 180000;
  });
  int64_t rows = 0;
  Clock::time_point rows_at;
  zomlet.run_ticks([&](double) {
    rows = zomlet.rows_shown(kLoadTopics);
    rows_at = Clock::now();
    return rows < kEndpoints && rows_at - start < std::chrono::minutes(3);
  });
  std::string seen;
  if (!anchor.read_line(&seen, std::chrono::seconds(30)) || seen.rfind("SEEN ", 0) != 0)
    return fail("the plain reader did not discover every endpoint");
  anchor.kill_now(SIGTERM);
  const double plain_ms = static_cast<double>(std::strtoll(seen.c_str() + 5, nullptr, 10) - steady_ns(start)) / 1e6;
  const double rows_ms = scale::ms_between(start, rows_at);
  scale::print_figure("rows_shown", static_cast<double>(rows), "endpoints");
  if (rows < kEndpoints) return fail("not every endpoint got its row");
  scale::print_figure("rows_plain_discovery", plain_ms, "ms");
  scale::print_figure("rows_registry_discovered", discovered_ms, "ms");
  scale::print_figure("rows_registry_described", described_ms, "ms");
  scale::print_figure("rows_all_shown", rows_ms, "ms");
  scale::print_target("rows_beyond_plain", rows_ms - plain_ms, 3000, "ms");

  // Steady rates, every row expanded.
  zomlet.expand_all();
  double cpu = 0;
  const scale::Series steady = measure_ticks(zomlet, 5, seconds, &cpu);
  scale::print_target("tick_steady_median", steady.median(), 16, "ms");
  scale::print_target("tick_steady_max", steady.max(), 50, "ms");
  scale::print_target("cpu_steady", cpu, 10, "% of one core");
  const double rss = scale::process_rss_mb();
  scale::print_figure("memory_rss_before_start", rss_before, "MB");
  scale::print_figure("memory_rss", rss, "MB");
  scale::print_target("memory_per_1000_endpoints", (rss - rss_before) / (kEndpoints / 1000.0), 10, "MB");

  // The fast writer selected and captured.
  if (!zomlet.select_writer(kFastTopic)) return fail("no row for the fast writer");
  zomlet.set_capture(true);
  const uint64_t shown_before = zomlet.renderings_shown();
  const Clock::time_point capture_start = Clock::now();
  const scale::Series capture = measure_ticks(zomlet, 3, std::max(10, seconds / 3), nullptr);
  const double capture_s = scale::ms_between(capture_start, Clock::now()) / 1000.0;
  zomlet.set_capture(false);
  scale::print_figure("capture_renderings_shown", (zomlet.renderings_shown() - shown_before) / capture_s,
                      "renderings/s");
  scale::print_figure("tick_capture_median", capture.median(), "ms");
  scale::print_target("tick_capture_max", capture.max(), 20, "ms");

  // Every rate changing every second.
  load.switch_rates();
  double cpu_changing = 0;
  const scale::Series changing = measure_ticks(zomlet, 3, seconds, &cpu_changing);
  scale::print_target("tick_changing_median", changing.median(), 150, "ms");
  scale::print_figure("tick_changing_max", changing.max(), "ms");
  scale::print_figure("cpu_changing", cpu_changing, "% of one core");
  zomlet.collapse_all();
  double cpu_collapsed = 0;
  const scale::Series collapsed = measure_ticks(zomlet, 3, std::max(10, seconds / 3), &cpu_collapsed);
  scale::print_figure("tick_changing_collapsed_median", collapsed.median(), "ms");
  scale::print_figure("cpu_changing_collapsed", cpu_collapsed, "% of one core");
  if (!load.stop()) return fail("zomlet-load did not stop cleanly");
  return 0;
}
