// Discovery throughput: a load process brings up 100 participants x 100
// writers; we time how long our "dds_BuiltinPublications" reader takes to
// have seen all 10,000 writers, against a plain Cyclone DCPSPublication
// reader in a process of its own (its own domain instance and receive
// thread: a reader sharing ours would see every writer when ours does).
// Twice: both readers joining once the writers exist (first, while this
// process has no domain instance yet), and both joined before. The clock
// starts when the load says every writer exists.
//
// Output (name: value unit), for <arm> joined_before and joined_after:
//   discovery_writers: 10000 writers
//   discovery_<arm>_ours: <ms> ms
//   discovery_<arm>_plain_cyclone: <ms> ms
//   discovery_<arm>_ratio_ours_to_plain: <ratio> x
#include <dds/dds.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

#include "middleware/dcps.h"
#include "support/dds_env.h"

namespace {

constexpr const char* PREFIX = "bench_load_";
constexpr int PARTICIPANTS = 100;
constexpr int WRITERS = 100;
constexpr size_t TOTAL = static_cast<size_t>(PARTICIPANTS) * WRITERS;

using Clock = std::chrono::steady_clock;

struct Counter {
  std::mutex mutex;
  std::set<std::string> keys;
  std::atomic<bool> done{false};
  Clock::time_point finished;
  void add(const void* key) {
    std::lock_guard<std::mutex> lock(mutex);
    keys.emplace(static_cast<const char*>(key), 16);
    if (!done && keys.size() >= TOTAL) {
      finished = Clock::now();
      done = true;
    }
  }
};

Counter* ours = nullptr;

void ours_on_data(DDS::DataReader* reader) {
  DDS::DataSeq* data = DDS::DataSeq::create(0);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
  while (DDS::DataReader::take(reader, data, infos, 256, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                               DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
      auto* s = static_cast<DDS::PublicationBuiltinTopicData*>(DDS::DataSeq::get(data, i));
      if (s != nullptr && ours != nullptr && std::strncmp(s->topic_name, PREFIX, std::strlen(PREFIX)) == 0)
        ours->add(DDS::SampleInfoSeq::get(infos, i)->instance_handle.value);
    }
    DDS::DataReader::return_loan(reader, data, infos);
  }
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

// Our participant with its built-in publications reader listening.
DDS::DomainParticipant* join(DDS::DomainId_t domain) {
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipant* p = DDS::DomainParticipantFactory::create_participant(f, domain, nullptr, nullptr, 0);
  if (p == nullptr) return nullptr;
  DDS::DataReader* r = DDS::Subscriber::lookup_datareader_by_name(DDS::DomainParticipant::get_builtin_subscriber(p),
                                                                  "dds_BuiltinPublications");
  static DDS::DataReaderListener l{};
  l.on_data_available = ours_on_data;
  DDS::DataReader::set_listener(r, &l, DDS::DATA_AVAILABLE_STATUS);
  return p;
}

bool start_plain(zomlet_test::ChildProcess* plain, DDS::DomainId_t domain) {
  return plain->start(zomlet_test::built_program("bench/discovery/discovery_plain_reader"),
                      {std::to_string(domain), std::to_string(TOTAL), PREFIX});
}

bool join_plain(zomlet_test::ChildProcess* plain) { return plain->send_line("join") && plain->wait_for_line("JOINED"); }

// The time the plain reader reported for its last writer, on the clock
// every process shares.
bool plain_seen(zomlet_test::ChildProcess* plain, Clock::time_point* at) {
  std::string line;
  if (!plain->read_line(&line, std::chrono::minutes(4)) || line.rfind("SEEN ", 0) != 0) return false;
  *at = Clock::time_point(std::chrono::nanoseconds(std::stoll(line.substr(5))));
  return true;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One arm; false when a reader never saw every writer.
bool arm(const char* name, DDS::DomainId_t domain, bool join_before) {
  Counter counter;
  ours = &counter;
  zomlet_test::ChildProcess plain, load;
  DDS::DomainParticipant* p = nullptr;
  if (!start_plain(&plain, domain)) return false;
  if (join_before && ((p = join(domain)) == nullptr || !join_plain(&plain))) return false;
  if (!load.start(zomlet_test::built_program("bench/discovery/discovery_load"),
                  {std::to_string(domain), std::to_string(PARTICIPANTS), std::to_string(WRITERS)}) ||
      !load.wait_for_line("READY", std::chrono::minutes(4)))
    return false;
  const Clock::time_point start = Clock::now();
  if (!join_before && ((p = join(domain)) == nullptr || !join_plain(&plain))) return false;
  Clock::time_point plain_done;
  const bool plain_ok = plain_seen(&plain, &plain_done);
  const bool ours_ok = zomlet_test::wait_until([&] { return counter.done.load(); }, std::chrono::minutes(4));
  if (!plain_ok || !ours_ok) {
    std::printf("discovery_%s_seen_ours: %zu writers\n", name, counter.keys.size());
    return false;
  }
  // A reader that saw the last writer before the load said so counts 0.
  const double mine = std::max(0.0, ms_between(start, counter.finished));
  const double theirs = std::max(0.0, ms_between(start, plain_done));
  std::printf("discovery_%s_ours: %.3f ms\n", name, mine);
  std::printf("discovery_%s_plain_cyclone: %.3f ms\n", name, theirs);
  std::printf("discovery_%s_ratio_ours_to_plain: %.3f x\n", name, theirs > 0 ? mine / theirs : 0.0);
  std::fflush(stdout);
  ours = nullptr;
  DDS::DomainParticipantFactory::delete_participant(DDS::DomainParticipantFactory::get_instance(), p);
  load.kill_now(15);
  plain.kill_now(15);
  int status = 0;
  load.wait_exit(&status);
  plain.wait_exit(&status);
  return true;
}

}  // namespace

int main() {
  const std::string config = zomlet_test::use_loopback_config("", "bench" + std::to_string(getpid()));
  const DDS::DomainId_t domain = zomlet_test::claim_domain(211);  // the children inherit the claim
  if (domain < 0) return 1;
  std::printf("discovery_writers: %zu writers\n", TOTAL);
  // Joining after first: the middleware's domain instance in this process
  // does not exist yet, as for a monitor started on a running system.
  const bool ok = arm("joined_after", domain, false) && arm("joined_before", domain, true);
  DDS::DomainParticipantFactory::shutdown();
  unlink(config.c_str());
  return ok ? 0 : 1;
}
