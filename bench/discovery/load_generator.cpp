// The discovery benchmark's load: P participants with W writers each, plain
// Cyclone, on the domain and configuration (CYCLONEDDS_URI) of its parent.
//
//   discovery_load <domain> <participants> <writers per participant>
//
// Prints "READY" once every writer exists, then runs until its input ends.
#include <dds/dds.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "load.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const dds_domainid_t domain = static_cast<dds_domainid_t>(std::atoi(argv[1]));
  const int participants = std::atoi(argv[2]);
  const int writers = std::atoi(argv[3]);
  std::vector<dds_entity_t> pps;
  for (int p = 0; p < participants; ++p) {
    const dds_entity_t pp = dds_create_participant(domain, nullptr, nullptr);
    if (pp < 0) return 3;
    pps.push_back(pp);
    for (int w = 0; w < writers; ++w) {
      const std::string name = "bench_load_" + std::to_string(p) + "_" + std::to_string(w);
      const dds_entity_t t = dds_create_topic(pp, &Bench_Load_desc, name.c_str(), nullptr, nullptr);
      if (t < 0 || dds_create_writer(pp, t, nullptr, nullptr) < 0) return 4;
    }
  }
  std::printf("READY\n");
  std::fflush(stdout);
  int c;
  while ((c = std::getchar()) != EOF) {
  }
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
