// A plain Cyclone application with idlc's types: for each construct of
// tests/middleware/typesys/constructs.idl, a writer on the topic
// "construct_<name>" of the domain given as its only argument (configured by
// CYCLONEDDS_URI), writing the table's sample of it every 100 ms. Prints
// "ready" once the writers exist and leaves at a line on its standard input
// or after 120 s.
#include <dds/dds.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/middleware/typesys/construct_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const dds_entity_t participant = dds_create_participant(static_cast<dds_domainid_t>(std::atoi(argv[1])), nullptr, nullptr);
  if (participant < 0) return 3;
  struct Topic {
    dds_entity_t writer;
    void* sample;
    const dds_topic_descriptor_t* desc;
  };
  std::vector<Topic> topics;
  for (const construct_cases::Case& c : construct_cases::cases()) {
    const std::string name = std::string("construct_") + c.name;
    const dds_entity_t topic = dds_create_topic(participant, c.desc, name.c_str(), nullptr, nullptr);
    const dds_entity_t writer = topic < 0 ? topic : dds_create_writer(participant, topic, nullptr, nullptr);
    if (writer < 0) {
      std::fprintf(stderr, "construct_writer: no writer for %s: %s\n", c.name, dds_strretcode(writer));
      return 4;
    }
    void* sample = dds_alloc(c.desc->m_size);
    std::memset(sample, 0, c.desc->m_size);
    c.fill(sample);
    topics.push_back({writer, sample, c.desc});
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (int round = 0; round < 1200; ++round) {
    for (const Topic& t : topics) dds_write(t.writer, t.sample);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 100) > 0) break;  // a line, or the parent gone
  }
  for (const Topic& t : topics) dds_sample_free(t.sample, t.desc, DDS_FREE_ALL);
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
