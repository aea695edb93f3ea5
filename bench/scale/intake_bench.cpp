// The whole statistics intake path on one core: network -> Cyclone -> the
// middleware's reader and listener -> the monitor's store on its record.
// zomlet's real monitor runs in this process, pinned to one processor, with
// writer records for 60,000 made-up keys; intake_flood, in a process of its
// own on another processor, writes data writer statistics for those keys in
// turn (each key again only after every other, as a domain's entities each
// report once a period), in rounds of rising rates. With three processors or
// more, two floods on two of them share the rate and the keys (one sender
// alone stops near 210,000 samples/s). Each round counts the
// samples stored on records against the samples sent.
//   intake_round_<rate>            stored over sent in a round, and the rate
//                                  the flood reached
//   intake_samples_per_second      the highest rate whose round lost none
//                                  (target 200,000)
//   intake_cpu_at_best             this process's CPU in that round, and its
//                                  threads' (listener, Cyclone's receive)
// ZOMLET_INTAKE_SECONDS sets the length of a round (default 3).
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/logger.h"
#include "monitor/monitor.h"
#include "scale_support.h"
#include "support/dds_env.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kKeys = 60000;
const double kRates[] = {25000, 50000, 100000, 150000, 200000, 250000, 300000, 350000, 400000, 500000, 600000};
const uint8_t kPrefix[12] = {0x01, 0x10, 0x1a, 0x7e, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2a};

int fail(const std::string& reason) {
  std::fprintf(stderr, "intake_bench: %s\n", reason.c_str());
  return 1;
}

// The processors this process may run on.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

bool pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The program configuration: the shipped one on domain, logging to a file.
bool write_program_config(int domain, std::string* config, std::string* log) {
  *log = "/tmp/zomlet_intake_" + std::to_string(getpid()) + ".log";
  *config = "/tmp/zomlet_intake_" + std::to_string(getpid()) + ".yaml";
  std::string text;
  if (!scale::program_config(domain, *log, false, "", &text)) return false;
  std::ofstream out(*config);
  out << text;
  out.close();
  setenv("ZOMLET_CONFIG", config->c_str(), 1);
  return static_cast<bool>(out);
}

uint64_t stored(Monitor* monitor) {
  MonitorLockGuard guard(&monitor->statistics_lock);
  return monitor->statistics_stored;
}

// Waits until the stored count has not moved for 300 ms (the reader's
// 50 ms gathering and the listener's backlog are through); the count.
uint64_t settled(Monitor* monitor) {
  uint64_t last = stored(monitor);
  Clock::time_point still_since = Clock::now();
  while (Clock::now() - still_since < std::chrono::milliseconds(300)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t now = stored(monitor);
    if (now != last) {
      last = now;
      still_since = Clock::now();
    }
  }
  return last;
}

std::string prefix_hex() {
  char hex[25];
  for (int i = 0; i < 12; ++i) std::snprintf(hex + 2 * i, 3, "%02x", kPrefix[i]);
  return hex;
}

struct Round {
  double rate = 0;
  uint64_t sent = 0;
  uint64_t stored = 0;
  double send_seconds = 0;
  double cpu = 0, listener = 0, receive = 0;
};

}  // namespace

int main() {
  const double seconds = scale::seconds_from_env("ZOMLET_INTAKE_SECONDS", 3);
  const std::vector<int> cpus = allowed_cpus();
  if (cpus.empty()) return fail("no processor to run on");
  const int monitor_cpu = cpus.front();
  // The floods' processors: the others, or this one when there is no other.
  std::vector<int> flood_cpus(cpus.begin() + (cpus.size() > 1 ? 1 : 0), cpus.end());
  if (flood_cpus.size() > 2) flood_cpus.resize(2);
  const int domain = zomlet_test::claim_domain(227);
  if (domain < 0) return fail("every test domain stayed taken for a minute");
  const std::string tag = "intake" + std::to_string(getpid());

  // The floods first, before this process is pinned (each pins itself).
  std::vector<std::unique_ptr<zomlet_test::ChildProcess>> floods;
  const uint32_t share = kKeys / static_cast<uint32_t>(flood_cpus.size());
  for (size_t i = 0; i < flood_cpus.size(); ++i) {
    floods.push_back(std::make_unique<zomlet_test::ChildProcess>());
    if (!floods.back()->start(zomlet_test::built_program("bench/scale/intake_flood"),
                              {std::to_string(domain), tag, prefix_hex(), std::to_string(i * share),
                               std::to_string(share), std::to_string(flood_cpus[i])}))
      return fail("cannot start intake_flood");
  }
  if (!pin_to(monitor_cpu)) return fail("cannot pin to one processor");

  std::string config, log;
  if (!write_program_config(domain, &config, &log)) return fail("config/zomlet.yaml is not laid out as expected");
  const std::string middleware =
      zomlet_test::use_loopback_config("monitoring:\n  subscribe: true\n  publish: false\n", tag);
  if (middleware.empty()) return fail("cannot write the middleware configuration");
  if (!zomlet_config_init() || !zomlet_logger_init()) return fail("cannot load the configuration or the logger");
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) return fail("the monitor cannot be created");
  {
    MonitorLockGuard guard(&monitor->description_lock);
    for (uint32_t i = 0; i < kKeys; ++i) {
      DDS::EntityKey_t key{};
      std::copy(std::begin(kPrefix), std::end(kPrefix), key.value);
      key.value[12] = 0x02;
      key.value[13] = static_cast<uint8_t>(i >> 16);
      key.value[14] = static_cast<uint8_t>(i >> 8);
      key.value[15] = static_cast<uint8_t>(i);
      DataWriterInfo* record = registry_add_writer(monitor, &key);
      if (record == nullptr) return fail("cannot add the writer records");
      registry_set_alive(monitor, record, true, registry_now_ms());
    }
  }
  for (auto& flood : floods) {
    std::string line;
    if (!flood->read_line(&line, std::chrono::seconds(90)) || line != "READY") return fail("intake_flood: " + line);
  }

  auto run_round = [&](double rate, double round_seconds, Round* round) {
    const uint64_t before = settled(monitor);
    const double cpu_start = scale::process_cpu_seconds();
    const auto threads_start = scale::thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
    const double each = rate / static_cast<double>(floods.size());
    for (auto& flood : floods) flood->send_line("SEND " + std::to_string(each) + " " + std::to_string(round_seconds));
    round->rate = rate;
    round->sent = 0;
    round->send_seconds = 0;
    for (auto& flood : floods) {
      std::string sent;
      if (!flood->read_line(&sent, std::chrono::seconds(static_cast<int>(round_seconds * 10) + 30))) return false;
      unsigned long long count = 0;
      double taken = 0;
      if (std::sscanf(sent.c_str(), "SENT %llu %lf", &count, &taken) != 2) return false;
      round->sent += count;
      round->send_seconds = std::max(round->send_seconds, taken);
    }
    round->stored = settled(monitor) - before;
    // CPU over the round's own length, the settling included.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto threads_end = scale::thread_cpu_seconds();
    round->cpu = (scale::process_cpu_seconds() - cpu_start) / elapsed * 100;
    round->listener =
        (scale::thread_seconds(threads_end, "dds-listener") - scale::thread_seconds(threads_start, "dds-listener")) /
        elapsed * 100;
    if (std::getenv("ZOMLET_INTAKE_THREADS") != nullptr) scale::print_thread_cpu(threads_start, threads_end, elapsed);
    round->receive =
        (scale::cyclone_receive_seconds(threads_end) - scale::cyclone_receive_seconds(threads_start)) / elapsed * 100;
    return true;
  };

  // A first round at a low rate: the reader has matched the writer.
  Round warm;
  if (!run_round(10000, 1, &warm)) return fail("the warm-up round failed");
  scale::print_figure("intake_keys", kKeys, "writer records");
  scale::print_figure("intake_monitor_cpu", monitor_cpu, "(processor)");
  scale::print_figure("intake_floods", static_cast<double>(floods.size()), "processes");
  Round best;
  for (double rate : kRates) {
    Round round;
    if (!run_round(rate, seconds, &round)) return fail("a round failed");
    const std::string name = "intake_round_" + std::to_string(static_cast<int>(rate));
    std::printf("%s: %.4f stored/sent (%llu of %llu, sent at %.0f samples/s, cpu %.1f %%)\n", name.c_str(),
                round.sent > 0 ? static_cast<double>(round.stored) / static_cast<double>(round.sent) : 0,
                static_cast<unsigned long long>(round.stored), static_cast<unsigned long long>(round.sent),
                round.send_seconds > 0 ? static_cast<double>(round.sent) / round.send_seconds : 0, round.cpu);
    std::fflush(stdout);
    // The flood could not keep the rate: the sender, not the intake, is the bound.
    if (round.send_seconds > seconds * 1.1) break;
    if (round.stored < round.sent) break;
    best = round;
  }
  scale::print_target("intake_samples_per_second", best.rate, 200000, "samples/s");
  scale::print_figure("intake_cpu_at_best", best.cpu, "% of one core");
  scale::print_figure("intake_cpu_at_best_listener", best.listener, "% of one core");
  scale::print_figure("intake_cpu_at_best_cyclone_receive", best.receive, "% of one core");
  for (auto& flood : floods) {
    flood->kill_now(SIGTERM);
    int status = 0;
    flood->wait_exit(&status);
  }
  zomlet_monitor_shutdown();
  zomlet_config_shutdown();
  zomlet_logger_shutdown();
  DDS::DomainParticipantFactory::shutdown();
  unlink(config.c_str());
  unlink(log.c_str());
  unlink(middleware.c_str());
  return 0;
}
