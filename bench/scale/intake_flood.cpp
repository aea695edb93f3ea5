// The sender of intake_bench, in a process of its own: one participant of
// our middleware (monitoring neither published nor read) with a writer on
// the data writers' statistics topic, writing statistics samples for made-up
// writer keys in turn, paced to a rate the bench asks for.
//
// Usage: intake_flood DOMAIN TAG PREFIX_HEX FIRST KEYS CPU
//   PREFIX_HEX  the 12 octets every key begins with, as 24 hex digits; the
//               key of writer i ends with i in octets 13 to 15 and kind
//               byte 0x02 in octet 12
//   FIRST KEYS  the writers this flood writes for: FIRST to FIRST + KEYS - 1
//   CPU         the processor this process runs on
// Prints "READY" once the writer has matched a reader; then for each line
// "SEND RATE SECONDS" on standard input writes RATE samples/s for SECONDS
// and prints "SENT COUNT SECONDS_TAKEN". Ends at the end of its input.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "middleware/dcps.h"
#include "middleware/monitoring/topics.h"
#include "support/dds_env.h"
#include "types/monitoring_types.h"

namespace {

using Clock = std::chrono::steady_clock;
using DDS::monitoring::MonitoringTopic;

int fail(const char* reason) {
  std::fprintf(stderr, "intake_flood: %s\n", reason);
  return 1;
}

bool parse_prefix(const char* hex, uint8_t out[12]) {
  if (std::strlen(hex) != 24) return false;
  for (int i = 0; i < 12; ++i) {
    char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
    char* end = nullptr;
    out[i] = static_cast<uint8_t>(std::strtoul(pair, &end, 16));
    if (*end != '\0') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return fail("usage: intake_flood DOMAIN TAG PREFIX_HEX FIRST KEYS CPU");
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(std::atoi(argv[6]), &cpus);
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) return fail("cannot run on the processor given");
  const int domain = std::atoi(argv[1]);
  uint8_t prefix[12];
  if (!parse_prefix(argv[3], prefix)) return fail("the key prefix is not 24 hex digits");
  const uint32_t first = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const uint32_t keys = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
  if (keys == 0 || first >= (1u << 24) || keys >= (1u << 24) - first) return fail("keys out of range");
  if (zomlet_test::use_loopback_config("monitoring:\n  publish: false\n  subscribe: false\n", argv[2]).empty())
    return fail("cannot write the middleware configuration");

  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipant* participant =
      DDS::DomainParticipantFactory::create_participant(factory, domain, nullptr, nullptr, 0);
  if (participant == nullptr) return fail("cannot create the participant");
  const MonitoringTopic kind = MonitoringTopic::WriterStatistics;
  DDS::TypeSupport* support = DDS::monitoring::type_support_of(kind);
  const char* type_name = DDS::monitoring::type_name_of(kind);
  if (support == nullptr || DDS::TypeSupport::register_type(support, participant, type_name) != DDS::RETCODE_OK)
    return fail("cannot register the statistics type");
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(
      participant, DDS::monitoring::topic_name_of(kind).c_str(), type_name, nullptr, nullptr, 0);
  DDS::Publisher* publisher = DDS::DomainParticipant::create_publisher(participant, nullptr, nullptr, 0);
  if (topic == nullptr || publisher == nullptr) return fail("cannot create the topic or publisher");
  DDS::DataWriterQos qos;
  DDS::Publisher::get_default_datawriter_qos(publisher, &qos);
  qos.reliability.kind = DDS::BEST_EFFORT_RELIABILITY_QOS;  // as the monitoring feature's statistics writers
  DDS::DataWriter* writer = DDS::Publisher::create_datawriter(publisher, topic, &qos, nullptr, 0);
  DDS::DataWriterQos::finalize(&qos);
  if (writer == nullptr) return fail("cannot create the writer");

  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    DDS::PublicationMatchedStatus matched{};
    DDS::DataWriter::get_publication_matched_status(writer, &matched);
    if (matched.current_count > 0) break;
    if (Clock::now() > give_up) return fail("no reader matched within a minute");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("READY\n");
  std::fflush(stdout);

  DDSMonitoring::SimpleDataWriterEntityStatistics sample;
  std::memset(&sample, 0, sizeof sample);
  std::memcpy(sample.entity_key.value, prefix, sizeof prefix);
  sample.entity_key.value[12] = 0x02;
  sample.period.sec = 1;
  uint32_t next_key = 0;
  uint64_t written = 0;
  for (std::string line; std::getline(std::cin, line);) {
    double rate = 0, seconds = 0;
    if (std::sscanf(line.c_str(), "SEND %lf %lf", &rate, &seconds) != 2 || rate <= 0 || seconds <= 0) continue;
    const auto total = static_cast<uint64_t>(rate * seconds);
    const Clock::time_point start = Clock::now();
    uint64_t sent = 0;
    while (sent < total) {
      // Catch up with the schedule, then yield for a moment.
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed * rate) + 1);
      for (; sent < due; ++sent) {
        const uint32_t id = first + next_key;
        sample.entity_key.value[13] = static_cast<uint8_t>(id >> 16);
        sample.entity_key.value[14] = static_cast<uint8_t>(id >> 8);
        sample.entity_key.value[15] = static_cast<uint8_t>(id);
        sample.sent_sample_count = ++written;
        sample.sent_sample_count_change = 1;
        if (DDS::DataWriter::write(writer, &sample, &DDS::HANDLE_NIL) != DDS::RETCODE_OK) return fail("write failed");
        next_key = (next_key + 1) % keys;
      }
      if (sent < total) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("SENT %llu %.6f\n", static_cast<unsigned long long>(sent),
                std::chrono::duration<double>(Clock::now() - start).count());
    std::fflush(stdout);
  }
  DDS::DomainParticipantFactory::shutdown();
  return 0;
}
