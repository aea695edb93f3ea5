// Discovery throughput: a load process brings up 100 participants x 100
// writers; we time how long our "dds_BuiltinPublications" reader takes to
// have seen all 10,000 writers, and a plain Cyclone DCPSPublication reader
// in the same process as the anchor.
//
// Output (name: value unit):
//   discovery_writers: 10000 writers
//   discovery_ours: <ms> ms
//   discovery_plain_cyclone: <ms> ms
//   discovery_ratio_ours_to_plain: <ratio> x
#include <dds/dds.h>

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
  Clock::time_point start, finished;
  void add(const void* key) {
    std::lock_guard<std::mutex> lock(mutex);
    keys.emplace(static_cast<const char*>(key), 16);
    if (!done && keys.size() >= TOTAL) {
      finished = Clock::now();
      done = true;
    }
  }
};

Counter ours, plain;

void ours_on_data(DDS::DataReader* reader) {
  DDS::DataSeq* data = DDS::DataSeq::create(0);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
  while (DDS::DataReader::take(reader, data, infos, 256, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                               DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::DataSeq::length(data); ++i) {
      auto* s = static_cast<DDS::PublicationBuiltinTopicData*>(DDS::DataSeq::get(data, i));
      if (s != nullptr && std::strncmp(s->topic_name, PREFIX, std::strlen(PREFIX)) == 0) {
        ours.add(DDS::SampleInfoSeq::get(infos, i)->instance_handle.value);
      }
    }
    DDS::DataReader::return_loan(reader, data, infos);
  }
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

void plain_on_data(dds_entity_t reader, void*) {
  void* buf[256] = {};
  dds_sample_info_t si[256];
  dds_return_t n;
  while ((n = dds_take(reader, buf, si, 256, 256)) > 0) {
    for (dds_return_t i = 0; i < n; ++i) {
      auto* s = static_cast<dds_builtintopic_endpoint_t*>(buf[i]);
      if (si[i].valid_data && std::strncmp(s->topic_name, PREFIX, std::strlen(PREFIX)) == 0) plain.add(s->key.v);
    }
    dds_return_loan(reader, buf, n);
  }
}

double ms(const Counter& c) { return std::chrono::duration<double, std::milli>(c.finished - c.start).count(); }

}  // namespace

int main() {
  const std::string config = zomlet_test::use_loopback_config("", "bench" + std::to_string(getpid()));
  const DDS::DomainId_t domain = zomlet_test::claim_domain(211);  // the load process inherits the claim
  if (domain < 0) return 1;
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipant* p = DDS::DomainParticipantFactory::create_participant(f, domain, nullptr, nullptr, 0);
  if (p == nullptr) return 1;
  DDS::DataReader* r = DDS::Subscriber::lookup_datareader_by_name(DDS::DomainParticipant::get_builtin_subscriber(p),
                                                                  "dds_BuiltinPublications");
  DDS::DataReaderListener l{};
  l.on_data_available = ours_on_data;
  DDS::DataReader::set_listener(r, &l, DDS::DATA_AVAILABLE_STATUS);

  const dds_entity_t pp = dds_create_participant(domain, nullptr, nullptr);
  dds_listener_t* pl = dds_create_listener(nullptr);
  dds_lset_data_available(pl, plain_on_data);
  const dds_entity_t pr = dds_create_reader(pp, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, pl);
  dds_delete_listener(pl);
  if (pr < 0) return 1;

  zomlet_test::ChildProcess load;
  ours.start = plain.start = Clock::now();
  if (!load.start(zomlet_test::built_program("bench/discovery/discovery_load"),
                  {std::to_string(domain), std::to_string(PARTICIPANTS), std::to_string(WRITERS)})) {
    return 1;
  }
  const bool seen = zomlet_test::wait_until([] { return ours.done && plain.done; }, std::chrono::minutes(4));
  std::printf("discovery_writers: %zu writers\n", TOTAL);
  if (!seen) {
    std::printf("discovery_seen_ours: %zu writers\ndiscovery_seen_plain: %zu writers\n", ours.keys.size(),
                plain.keys.size());
    return 1;
  }
  std::printf("discovery_ours: %.3f ms\n", ms(ours));
  std::printf("discovery_plain_cyclone: %.3f ms\n", ms(plain));
  std::printf("discovery_ratio_ours_to_plain: %.3f x\n", ms(ours) / ms(plain));
  load.kill_now(15);
  DDS::DomainParticipantFactory::shutdown();
  unlink(config.c_str());
  return 0;
}
