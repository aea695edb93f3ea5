// The discovery benchmark's anchor: a plain Cyclone DCPSPublication reader
// in a process of its own (its own domain instance and receive thread), on
// the domain and configuration (CYCLONEDDS_URI) of its parent.
//
//   discovery_plain_reader <domain> <writers> <topic prefix>
//
// Joins when it reads the line "join" (so that starting the process is not
// part of the time), prints "JOINED" once its reader exists, then
// "SEEN <ns>" when it has seen
// that many writers on topics with the prefix, <ns> being CLOCK_MONOTONIC
// (the same clock in every process) at that moment; then runs until its
// input ends.
#include <dds/dds.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

const char* prefix = "";
size_t wanted = 0;
std::mutex mutex;
std::set<std::string> keys;
bool reported = false;

void on_data(dds_entity_t reader, void*) {
  void* buf[256] = {};
  dds_sample_info_t si[256];
  dds_return_t n;
  while ((n = dds_take(reader, buf, si, 256, 256)) > 0) {
    std::lock_guard<std::mutex> lock(mutex);
    for (dds_return_t i = 0; i < n; ++i) {
      const auto* s = static_cast<const dds_builtintopic_endpoint_t*>(buf[i]);
      if (si[i].valid_data && std::strncmp(s->topic_name, prefix, std::strlen(prefix)) == 0)
        keys.emplace(reinterpret_cast<const char*>(s->key.v), sizeof s->key.v);
    }
    dds_return_loan(reader, buf, n);
    if (!reported && keys.size() >= wanted) {
      reported = true;
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("SEEN %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const dds_domainid_t domain = static_cast<dds_domainid_t>(std::atoi(argv[1]));
  wanted = static_cast<size_t>(std::atoll(argv[2]));
  prefix = argv[3];
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr || std::strncmp(line, "join", 4) != 0) return 5;
  const dds_entity_t participant = dds_create_participant(domain, nullptr, nullptr);
  if (participant < 0) return 3;
  dds_listener_t* listener = dds_create_listener(nullptr);
  dds_lset_data_available(listener, on_data);
  const dds_entity_t reader = dds_create_reader(participant, DDS_BUILTIN_TOPIC_DCPSPUBLICATION, nullptr, listener);
  dds_delete_listener(listener);
  if (reader < 0) return 4;
  std::printf("JOINED\n");
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF) {
  }
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
