// zomlet under churn: zomlet-load replaces its 10 participants (1,000
// writers and readers) by new ones every 3 seconds, while zomlet's real UI
// stack refreshes once a second under a private Xvfb with
// G_DEBUG=fatal-warnings (a GTK warning or critical aborts the run).
// Records of entities that left are kept for the retention (an hour by
// default, longer than the run), so memory may grow by what they keep and
// by nothing else (soak_bench runs with a short retention):
//   churn_records_kept           writer, reader and participant records
//   churn_heap_per_record        heap in use (malloc) grown per record kept
//                                (fitted over every tick); target: a live
//                                endpoint's budget, 10 KB
//   churn_growth_second_to_first the heap growth per record in the second
//                                half of the run over the first (1: linear)
//   churn_rows_shown_after_stop  rows through the filter model once the load
//                                has stopped: none (every record kept, hidden)
//   churn_tick_max               the longest refresh
// ZOMLET_CHURN_SECONDS sets the length (default 60, at least 20; 600 for ten
// minutes).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "scale_support.h"

namespace {

constexpr int kParticipants = 10;
constexpr int kWriters = 50;
constexpr int kReaders = 50;
constexpr int kEndpoints = kParticipants * (kWriters + kReaders);
const char* const kLoadTopics = "zomlet_load/topic_";

using scale::Clock;

int fail(const std::string& reason) {
  std::fprintf(stderr, "churn_bench: %s\n", reason.c_str());
  return 1;
}

double heap_in_use() { return static_cast<double>(mallinfo2().uordblks); }

int64_t records_kept() {
  Monitor* monitor = ZOMLET_MONITOR.load();
  if (monitor == nullptr) return 0;
  int64_t count = 0;
  MonitorLockGuard guard(&monitor->description_lock);
  for (const DDS::HashMap* map : {monitor->participants, monitor->writers, monitor->readers})
    DDS::HashMap::for_each(
        map, [](const void*, void*, void* counter) { return ++*static_cast<int64_t*>(counter), true; }, &count);
  return count;
}

struct Mark {
  double heap;
  int64_t records;
};

Mark mark() { return Mark{heap_in_use(), records_kept()}; }

// Least-squares slope of heap over records: bytes per record kept. A
// fit over every tick, so that what is in flight at one instant (samples
// queued, a burst of descriptions) does not decide the figure.
double per_record(const std::vector<Mark>& marks, size_t from, size_t to) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = from; i < to && i < marks.size(); ++i) {
    const double x = static_cast<double>(marks[i].records), y = marks[i].heap;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double denominator = n * sxx - sx * sx;
  return n >= 2 && denominator > 0 ? (n * sxy - sx * sy) / denominator : 0;
}

}  // namespace

int main() {
  gui_test_require_fatal_warnings();
  const int seconds = std::max(20, static_cast<int>(scale::seconds_from_env("ZOMLET_CHURN_SECONDS", 60)));
  // A domain of its own (the discovery tag keeps the traffic apart; the
  // claim keeps the participant indexes).
  const int domain = zomlet_test::claim_domain(229);
  if (domain < 0) return fail("every test domain stayed taken for a minute");
  const std::string tag = "churn" + std::to_string(getpid());
  std::string error;
  scale::Zomlet zomlet;
  if (!zomlet.prepare(domain, tag, false, &error)) return fail(error);
  if (!zomlet.start(&error)) return fail(error);
  scale::Load load;
  if (!load.start(domain, tag,
                  {"--participants", std::to_string(kParticipants), "--writers", std::to_string(kWriters),
                   "--readers", std::to_string(kReaders), "--churn", "3"},
                  &error))
    return fail(error);

  // A few cycles first, so that the caches and the window have their size.
  int ticks = 0;
  zomlet.run_ticks([&](double) { return ++ticks < 10; });
  std::vector<Mark> marks{mark()};
  scale::Series series;
  zomlet.run_ticks([&](double ms) {
    series.values.push_back(ms);
    marks.push_back(mark());
    return static_cast<int>(series.values.size()) < seconds;
  });
  const Mark start = marks.front(), end = marks.back();
  const size_t half = marks.size() / 2;
  if (!load.stop()) return fail("zomlet-load did not stop cleanly");
  // Every entity has gone: its record and row stay, hidden.
  zomlet.run_ticks([&](double) { return ++ticks < 15; });
  const int64_t rows = zomlet.rows_shown(kLoadTopics);

  scale::print_figure("churn_seconds", seconds, "s");
  scale::print_figure("churn_records_kept", static_cast<double>(end.records), "records");
  scale::print_figure("churn_records_added", static_cast<double>(end.records - start.records), "records");
  scale::print_target("churn_heap_per_record", per_record(marks, 0, marks.size()) / 1024.0, 10, "KB");
  const double first = per_record(marks, 0, half), second = per_record(marks, half, marks.size());
  scale::print_figure("churn_heap_per_record_first_half", first / 1024.0, "KB");
  scale::print_figure("churn_heap_per_record_second_half", second / 1024.0, "KB");
  scale::print_target("churn_growth_second_to_first", first > 0 ? second / first : 0, 1.25, "x");
  scale::print_figure("churn_rss", scale::process_rss_mb(), "MB");
  scale::print_target("churn_rows_shown_after_stop", static_cast<double>(rows), 0, "rows");
  scale::print_figure("churn_tick_median", series.median(), "ms");
  scale::print_figure("churn_tick_max", series.max(), "ms");
  scale::print_figure("churn_gtk_warnings", 0, "warnings");  // fatal: the run would have aborted
  return 0;
}
