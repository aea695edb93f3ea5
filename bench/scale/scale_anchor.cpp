// The anchor of the scale benchmark: a plain Cyclone DDS participant with a
// DCPSPublication and a DCPSSubscription reader, which reports the moment it
// has discovered every expected writer and reader of the load.
//
//   scale_anchor <domain> <writers> <readers> <topic prefix>
//
// Joins the domain with the configuration of CYCLONEDDS_URI, prints
// "SEEN <steady clock in ns>" (CLOCK_MONOTONIC, comparable across the
// processes of one machine) once both counts are reached, then runs until
// its input ends.
#include <dds/dds.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

struct Seen {
  std::mutex mutex;
  std::set<std::string> writers;
  std::set<std::string> readers;
  size_t expected_writers = 0;
  size_t expected_readers = 0;
  bool reported = false;
  std::string prefix;
};

Seen seen;

void on_data(dds_entity_t reader, void* arg) {
  const bool writers = arg != nullptr;
  void* samples[256] = {};
  dds_sample_info_t infos[256];
  dds_return_t n;
  while ((n = dds_take(reader, samples, infos, 256, 256)) > 0) {
    std::lock_guard<std::mutex> lock(seen.mutex);
    for (dds_return_t i = 0; i < n; ++i) {
      const auto* s = static_cast<const dds_builtintopic_endpoint_t*>(samples[i]);
      if (!infos[i].valid_data || s->topic_name == nullptr ||
          std::strncmp(s->topic_name, seen.prefix.c_str(), seen.prefix.size()) != 0)
        continue;
      (writers ? seen.writers : seen.readers).emplace(reinterpret_cast<const char*>(s->key.v), 16);
    }
    dds_return_loan(reader, samples, n);
    if (!seen.reported && seen.writers.size() >= seen.expected_writers &&
        seen.readers.size() >= seen.expected_readers) {
      seen.reported = true;
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("SEEN %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: scale_anchor <domain> <writers> <readers> <topic prefix>\n");
    return 2;
  }
  seen.expected_writers = std::strtoul(argv[2], nullptr, 10);
  seen.expected_readers = std::strtoul(argv[3], nullptr, 10);
  seen.prefix = argv[4];
  const dds_entity_t participant = dds_create_participant(static_cast<dds_domainid_t>(std::atoi(argv[1])), nullptr, nullptr);
  if (participant < 0) return 1;
  static int writers_marker = 1;
  dds_listener_t* writers = dds_create_listener(&writers_marker);
  dds_lset_data_available(writers, on_data);
  dds_listener_t* readers = dds_create_listener(nullptr);
  dds_lset_data_available(readers, on_data);
  if (dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, writers) < 0 ||
      dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION, nullptr, readers) < 0)
    return 1;
  dds_delete_listener(writers);
  dds_delete_listener(readers);
  int c;
  while ((c = std::getchar()) != EOF) {
  }
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
