// zomlet left running on a domain whose nodes keep restarting: zomlet-load
// in 2 processes of 20 participants with 25 writers and 25 readers each
// (2,000 endpoints), every participant replaced by a new one every 60
// seconds, against zomlet's real UI stack (entity tree, Problems page and
// detail panel refreshed once a second) under a private Xvfb, with a short
// retention of entities that left, so that a run of an hour sees many
// retention periods go by.
//
// Every sample period it prints one line per figure, the minute in the name
// (soak_rss_m05, soak_cpu_m05, ...; the second, soak_rss_s030, for periods
// under a minute):
//   soak_rss            resident memory of this process (the monitor and UI)
//   soak_heap           heap in use (malloc)
//   soak_cpu            CPU of this process over the period, % of one core
//   soak_tick_median    median refresh over the period
//   soak_records        writer, reader and participant records kept
//   soak_rows           rows of the entity tree's store
// and at the end the growth from the first sample to the last.
//
// ZOMLET_SOAK_SECONDS: length (default 3600); ZOMLET_SOAK_SAMPLE_SECONDS:
// sample period (default 300); ZOMLET_SOAK_RETENTION: retention of departed
// entities in seconds (default 60); ZOMLET_SOAK_CHURN: seconds between a
// participant's replacements (default 60; a shorter one shows in minutes what
// an hour of the default churn does).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "monitor/monitor.h"
#include "scale_support.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/problems/problem_rows.h"
#include "ui/zomlet_ui.h"

namespace {

int fail(const std::string& reason) {
  std::fprintf(stderr, "soak_bench: %s\n", reason.c_str());
  return 1;
}

double heap_mb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

int64_t records_kept() {
  Monitor* monitor = ZOMLET_MONITOR.load();
  if (monitor == nullptr) return 0;
  MonitorLockGuard guard(&monitor->description_lock);
  return static_cast<int64_t>(DDS::HashMap::size(monitor->participants) + DDS::HashMap::size(monitor->writers) +
                              DDS::HashMap::size(monitor->readers));
}

int64_t store_rows(GtkTreeModel* model, GtkTreeIter* parent) {
  int64_t count = 0;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_iter_children(model, &iter, parent); more;
       more = gtk_tree_model_iter_next(model, &iter))
    count += 1 + store_rows(model, &iter);
  return count;
}

struct Sample {
  double rss, heap, cpu_percent, tick_median;
  int64_t records, rows;
};

// Named by the minute of the run, or by its second when samples come more
// often than once a minute.
void print_sample(double elapsed, double sample_seconds, const Sample& s) {
  char suffix[16];
  if (sample_seconds >= 60)
    std::snprintf(suffix, sizeof suffix, "_m%02d", static_cast<int>(elapsed / 60.0 + 0.5));
  else
    std::snprintf(suffix, sizeof suffix, "_s%03d", static_cast<int>(elapsed + 0.5));
  auto name = [&suffix](const char* base) { return std::string(base) + suffix; };
  scale::print_figure(name("soak_rss").c_str(), s.rss, "MB");
  scale::print_figure(name("soak_heap").c_str(), s.heap, "MB");
  scale::print_figure(name("soak_cpu").c_str(), s.cpu_percent, "% of one core");
  scale::print_figure(name("soak_tick_median").c_str(), s.tick_median, "ms");
  scale::print_figure(name("soak_records").c_str(), static_cast<double>(s.records), "records");
  scale::print_figure(name("soak_rows").c_str(), static_cast<double>(s.rows), "rows");
  std::fflush(stdout);
}

}  // namespace

int main() {
  gui_test_require_fatal_warnings();
  const double seconds = scale::seconds_from_env("ZOMLET_SOAK_SECONDS", 3600);
  const double sample_seconds = scale::seconds_from_env("ZOMLET_SOAK_SAMPLE_SECONDS", 300);
  const int retention = static_cast<int>(scale::seconds_from_env("ZOMLET_SOAK_RETENTION", 60));
  const int churn = static_cast<int>(scale::seconds_from_env("ZOMLET_SOAK_CHURN", 60));
  const int domain = zomlet_test::claim_domain(228);
  if (domain < 0) return fail("every test domain stayed taken for a minute");
  const std::string tag = "soak" + std::to_string(getpid());
  std::string error;
  scale::Zomlet zomlet;
  const std::string retention_yaml = "\n  disposed_retention:\n    seconds: " + std::to_string(retention);
  if (!zomlet.prepare(domain, tag, false, &error, retention_yaml)) return fail(error);
  if (!zomlet.start(&error)) return fail(error);
  scale::Load load;
  if (!load.start(domain, tag,
                  {"--processes", "2", "--participants", "20", "--writers", "25", "--readers", "25", "--churn",
                   std::to_string(churn)},
                  &error))
    return fail(error);
  scale::print_figure("soak_seconds", seconds, "s");
  scale::print_figure("soak_retention", retention, "s");
  scale::print_figure("soak_churn", churn, "s");
  std::fflush(stdout);

  zomlet_ui* ui = zomlet.ui();
  GtkTreeModel* store = GTK_TREE_MODEL(ui->entity_tree->store);
  const scale::Clock::time_point start = scale::Clock::now();
  scale::Clock::time_point period_start = start;
  double period_cpu = scale::process_cpu_seconds();
  scale::Series ticks;
  Sample first{}, last{};
  bool have_first = false;
  zomlet.run_ticks([&](double ms) {
    // The controller refreshes the Problems page after the tree.
    problems_refresh(ui->problems, ui->entity_tree, zomlet_monitor_get_instance(), ui->problems_analysis);
    ticks.values.push_back(ms);
    const scale::Clock::time_point now = scale::Clock::now();
    const double in_period = scale::ms_between(period_start, now) / 1000.0;
    if (in_period < sample_seconds) return true;
    const double cpu = scale::process_cpu_seconds();
    Sample s{scale::process_rss_mb(), heap_mb(), 100.0 * (cpu - period_cpu) / in_period, ticks.median(),
             records_kept(), store_rows(store, nullptr)};
    const double elapsed = scale::ms_between(start, now) / 1000.0;
    print_sample(elapsed, sample_seconds, s);
    if (!have_first) first = s, have_first = true;
    last = s;
    period_start = now;
    period_cpu = cpu;
    ticks.values.clear();
    return elapsed + 0.5 < seconds;
  });
  if (!load.stop()) return fail("zomlet-load did not stop cleanly");
  scale::print_figure("soak_rss_growth", last.rss - first.rss, "MB");
  scale::print_figure("soak_heap_growth", last.heap - first.heap, "MB");
  scale::print_figure("soak_cpu_growth", last.cpu_percent - first.cpu_percent, "% of one core");
  scale::print_figure("soak_records_growth", static_cast<double>(last.records - first.records), "records");
  scale::print_figure("soak_gtk_warnings", 0, "warnings");  // fatal: the run would have aborted
  return 0;
}
