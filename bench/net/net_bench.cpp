// zomlet over a network of hosts: test hosts in network namespaces on a
// bridge (tests/net's testbed), each running zomlet-load with one
// participant of 100 writers and 100 readers that publishes its monitoring
// data, on the installed middleware file (multicast discovery); zomlet's
// real UI stack (the window under a private Xvfb, the real monitor) runs in
// this process on one more host, beside a plain Cyclone reader
// (scale_anchor) started at the same moment. Twice, each time on a testbed
// of its own, in a child process of its own: on the bare bridge ("net_"),
// and with 100 +- 30 ms delay and 5 % loss each way on every host's link
// ("net_impaired_"). Prints:
//   *_rows_plain_discovery  from the start until the plain reader has seen
//                           every load endpoint
//   *_rows_all_shown        until every load endpoint has its row in the
//                           window (store and filter model)
//   *_rows_beyond_plain     the difference
//   *_registry_described    until every load endpoint has a record with a
//                           description
//   *_cpu_discovery         this process's CPU until every row was shown
//   *_cpu_steady            and over ZOMLET_NET_SECONDS (default 20) after
//   *_memory_rss            resident memory after that
// ZOMLET_NET_HOSTS sets the number of load hosts (default 50). Root only:
// without network namespaces it prints why and exits 0.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scale_support.h"
#include "testbed.h"

namespace {

constexpr int kWriters = 100;
constexpr int kReaders = 100;
const char* const kLoadTopics = "zomlet_load/topic_";
const char kDelay[] = "100+30";
const char kLossPercent[] = "5";

using scale::Clock;

int fail(const std::string& reason) {
  std::fprintf(stderr, "net_bench: %s\n", reason.c_str());
  return 1;
}

std::string read_text(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  std::fclose(in);
  return text;
}

// The installed middleware file as it is (the monitor's) or, for the load,
// publishing its monitoring data and not subscribing to any (as
// zomlet-load's own file), written to path.
bool write_middleware(const std::string& path, bool load) {
  std::string text = read_text(std::string(ZOMLET_SOURCE_DIR) + "/config/install/zomlet_ovrendds.yaml");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"publish: false", "publish: true"},
                                 {"subscribe: true", "subscribe: false"}}) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    if (load) text.replace(at, from.size(), to);
  }
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written;
}

// One run on a testbed of its own; the figures' names begin with prefix.
int run(const std::string& prefix, bool impaired) {
  const int hosts = static_cast<int>(scale::seconds_from_env("ZOMLET_NET_HOSTS", 50));
  const int seconds = static_cast<int>(scale::seconds_from_env("ZOMLET_NET_SECONDS", 20));
  const int monitor_host = hosts + 1;
  const int64_t writers = static_cast<int64_t>(hosts) * kWriters, readers = static_cast<int64_t>(hosts) * kReaders;
  const int64_t endpoints = writers + readers;
  net_test::Testbed bed(monitor_host);
  if (!bed.ok()) {
    std::printf("%sskipped: no test hosts here (%s)\n", prefix.c_str(), bed.error().c_str());
    return 0;
  }
  std::string why = bed.static_neighbours();
  if (!why.empty()) return fail(why);
  if (impaired) {
    why = bed.impair_links(kDelay, kLossPercent);
    if (!why.empty()) {
      std::printf("%sskipped: %s\n", prefix.c_str(), why.c_str());
      return 0;
    }
  }
  const std::string load_config = "/tmp/zomlet_net_load_" + std::to_string(getpid()) + ".yaml";
  const std::string monitor_config = "/tmp/zomlet_net_monitor_" + std::to_string(getpid()) + ".yaml";
  if (!write_middleware(load_config, true) || !write_middleware(monitor_config, false))
    return fail("cannot write the middleware files");

  // The loads, one per host; each says READY once its entities exist.
  const std::vector<std::string> clean = {"-CYCLONEDDS_URI", "-FASTRTPS_DEFAULT_PROFILES_FILE",
                                          "-OVRENDDS_CONFIG", "-ZOMLET_OVRENDDS_CONFIG", "-ZOMLET_CONFIG"};
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> loads;
  for (int n = 1; n <= hosts; ++n) {
    loads.push_back(bed.start(n, clean, zomlet_test::built_program("tools/zomlet-load/zomlet-load"),
                              {"--config", load_config, "--processes", "1", "--participants", "1", "--writers",
                               std::to_string(kWriters), "--readers", std::to_string(kReaders), "--rate", "0"},
                              ""));
    if (loads.back() == nullptr) return fail("cannot start zomlet-load on host " + std::to_string(n));
  }
  for (int n = 1; n <= hosts; ++n) {
    std::string line;
    if (!loads[n - 1]->read_line(&line, std::chrono::seconds(60)) || line.rfind("READY", 0) != 0)
      return fail("zomlet-load on host " + std::to_string(n) + " did not start: " + line);
  }
  // The loads find each other first.
  sleep(5);
  scale::print_figure((prefix + "hosts").c_str(), hosts, "hosts");
  scale::print_figure((prefix + "endpoints").c_str(), static_cast<double>(endpoints), "endpoints");

  // zomlet and the plain reader on the monitor host, on the network file;
  // back home (after zomlet has gone) before the testbed goes.
  net_test::InHost in_monitor_host(bed, monitor_host);
  if (!in_monitor_host.ok()) return fail("cannot enter the monitor host's namespace");
  scale::Zomlet zomlet;
  std::string error;
  if (!zomlet.prepare(0, "", false, &error)) return fail(error);
  setenv("OVRENDDS_CONFIG", monitor_config.c_str(), 1);
  setenv("ZOMLET_OVRENDDS_CONFIG", monitor_config.c_str(), 1);
  unsetenv("CYCLONEDDS_URI");  // the plain reader on Cyclone's defaults: multicast discovery

  const double rss_before = scale::process_rss_mb();
  const double cpu_before = scale::process_cpu_seconds();
  const Clock::time_point start = Clock::now();
  scale::PlainReader anchor;
  if (!anchor.start(0, writers, readers, kLoadTopics))
    return fail("cannot start scale_anchor");
  if (!zomlet.start(&error)) return fail(error);
  double described_ms = -1;
  zomlet.add_probe(std::chrono::milliseconds(50), [&] {
    int64_t records = 0, described = 0;
    zomlet.registry_counts(&records, &described);
    const double now = scale::ms_between(start, Clock::now());
    if (described_ms < 0 && described >= endpoints) described_ms = now;
    return described_ms < 0 && now < 600000;
  });
  Clock::time_point rows_at;
  const int64_t rows = zomlet.run_until_rows(kLoadTopics, endpoints, start, &rows_at);
  const double cpu_discovery = scale::process_cpu_seconds() - cpu_before;
  double plain_ms = 0;
  if (!anchor.seen_ms(start, &plain_ms)) return fail("the plain reader did not discover every endpoint");
  const double rows_ms = scale::ms_between(start, rows_at);
  scale::print_figure((prefix + "rows_shown").c_str(), static_cast<double>(rows), "endpoints");
  if (rows < endpoints) return fail("not every endpoint got its row");
  scale::print_figure((prefix + "rows_plain_discovery").c_str(), plain_ms, "ms");
  scale::print_figure((prefix + "registry_described").c_str(), described_ms, "ms");
  scale::print_figure((prefix + "rows_all_shown").c_str(), rows_ms, "ms");
  scale::print_figure((prefix + "rows_beyond_plain").c_str(), rows_ms - plain_ms, "ms");
  scale::print_figure((prefix + "cpu_discovery").c_str(), cpu_discovery / (rows_ms / 1000.0) * 100, "% of one core");

  // Steady: every load's statistics each second, the rows refreshed.
  const double cpu_steady_start = scale::process_cpu_seconds();
  const Clock::time_point steady_start = Clock::now();
  int ticks = 0;
  zomlet.run_ticks([&](double) { return ++ticks < seconds; });
  const double steady_s = scale::ms_between(steady_start, Clock::now()) / 1000.0;
  scale::print_figure((prefix + "cpu_steady").c_str(), (scale::process_cpu_seconds() - cpu_steady_start) / steady_s * 100,
                      "% of one core");
  const double rss = scale::process_rss_mb();
  scale::print_figure((prefix + "memory_rss_before_start").c_str(), rss_before, "MB");
  scale::print_figure((prefix + "memory_rss").c_str(), rss, "MB");
  scale::print_figure((prefix + "memory_per_1000_endpoints").c_str(), (rss - rss_before) / (endpoints / 1000.0), "MB");
  std::fflush(stdout);
  // The loads stop their processes on SIGTERM; then the testbed goes.
  for (auto& load : loads) load->kill_now(SIGTERM);
  for (auto& load : loads) {
    int ignored = 0;
    load->wait_exit(&ignored, std::chrono::seconds(30));
  }
  std::remove(load_config.c_str());
  std::remove(monitor_config.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare") return run("net_", false);
  if (argc == 2 && std::string(argv[1]) == "--impaired") return run("net_impaired_", true);
  if (argc != 1) return fail("usage: net_bench [--bare | --impaired]");
  // Each run in a process of its own: one window stack per process.
  int status = 0;
  for (const char* variant : {"--bare", "--impaired"}) {
    zomlet_test::ChildProcess child;
    std::fflush(stdout);
    if (!child.start("/proc/self/exe", {variant})) return fail("cannot start a run");
    std::string line;
    while (child.read_line(&line, std::chrono::minutes(15))) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    int exit_status = -1;
    if (!child.wait_exit(&exit_status, std::chrono::minutes(10)) || exit_status != 0) status = 1;
  }
  return status;
}
