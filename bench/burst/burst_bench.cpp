// A monitor that meets a burst of descriptions: the monitor core in this
// process, a plain Cyclone peer in another writing descriptions of made-up
// writers back to back on the reliable description topic, every other one
// of a kind the monitor keeps (half of the burst becomes records, the other
// half is dropped after decoding). Measures how long the monitor takes to
// hold every record of the burst, on a quiet machine and with every core
// busy (stress-ng, one CPU hog per core, alongside).
//
//   burst_bench            (ZOMLET_BURST_ENTITIES, default 100000)
//
// Figures: burst_hold_all_<quiet|loaded>: from the first write to the last
// record held; burst_written_<...>: the peer's time to write the burst (its
// reliable writer waits for acknowledgements); burst_records_<...>: the
// records held when the bound (180 s) ended the wait; a time of -1 ms means
// not within that bound.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/config.h"
#include "hostile/peer.h"
#include "monitor/monitor.h"
#include "monitor/support.h"
#include "support/dds_env.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t writer_count(Monitor* monitor) {
  MonitorLockGuard guard(&monitor->description_lock);
  return DDS::HashMap::size(monitor->writers);
}

// The burst's own records (the peer's captured writer, discovered at any
// moment, is a record too); a walk of every record.
size_t flood_records(Monitor* monitor) {
  MonitorLockGuard guard(&monitor->description_lock);
  size_t count = 0;
  registry_visit<DataWriterInfo>(monitor->writers, [&](DataWriterInfo* w) {
    if (w->description != nullptr && w->description->topic_name != nullptr &&
        strcmp(w->description->topic_name, "flood") == 0)
      ++count;
  });
  return count;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One burst against the monitor; false when the peer could not be driven.
bool burst(Monitor* monitor, int domain, uint32_t entities, uint32_t first, const char* label) {
  hostile::PeerProcess peer;
  if (!peer.launch(domain)) {
    fprintf(stderr, "burst_bench: the peer did not start or match\n");
    return false;
  }
  const size_t before = writer_count(monitor);
  const size_t flood_before = flood_records(monitor);
  const size_t expected = entities / 2;
  const std::string command = "flood " + std::to_string(entities) + " " + std::to_string(first);
  const Clock::time_point start = Clock::now();
  if (!peer.send_line(command)) return false;
  double written_ms = -1;
  double held_ms = -1;
  const Clock::time_point end = start + std::chrono::seconds(180);
  while (Clock::now() < end && (written_ms < 0 || held_ms < 0)) {
    if (written_ms < 0 && peer.wait_for_line("DONE " + command, std::chrono::milliseconds(5))) written_ms = ms_since(start);
    if (held_ms < 0 && writer_count(monitor) - before >= expected) held_ms = ms_since(start);
    if (written_ms >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const size_t held = flood_records(monitor) - flood_before;
  printf("burst_written_%s: %.0f ms\n", label, written_ms);
  printf("burst_hold_all_%s: %.0f ms\n", label, held_ms);
  printf("burst_records_%s: %zu of %zu\n", label, held, expected);
  fflush(stdout);
  peer.stop();
  return true;
}

// One CPU hog per core while it lives; none when stress-ng is missing.
class Load {
 public:
  bool start() {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      const std::string cpus = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
      execlp("stress-ng", "stress-ng", "--quiet", "--cpu", cpus.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the hogs spin up
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  ~Load() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace

int main() {
  const char* count_text = std::getenv("ZOMLET_BURST_ENTITIES");
  const uint32_t entities = count_text != nullptr ? static_cast<uint32_t>(std::strtoul(count_text, nullptr, 10)) : 100000;
  const int domain = zomlet_test::claim_domain(228);
  const std::string config_path = zomlet_test::use_loopback_config("monitoring:\n  subscribe: true\n");
  ZomletConfig config{};
  config.domain_id = domain;
  ZOMLET_CONFIG.store(&config);
  LogFile log;  // the drops of the half that is not kept are logged, at a bounded rate
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) {
    fprintf(stderr, "burst_bench: no monitor on domain %d\n", domain);
    return 1;
  }
  printf("burst_entities: %u descriptions (%u records)\n", entities, entities / 2);
  bool ok = burst(monitor, domain, entities, 1000, "quiet");
  {
    Load load;
    if (load.start()) {
      ok = burst(monitor, domain, entities, 1000 + entities, "loaded") && ok;
    } else {
      printf("burst_loaded: skipped (stress-ng cannot be started)\n");
    }
  }
  zomlet_monitor_shutdown();
  ZOMLET_CONFIG.store(nullptr);
  unlink(config_path.c_str());
  return ok ? 0 : 1;
}
