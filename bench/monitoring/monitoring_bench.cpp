// Throughput of an application writing small samples as fast as it can
// (one keyed writer, one reliable reader in another participant of the
// process that takes everything), with the monitoring feature on (publishing
// and subscription, as the demo runs) and off, rounds interleaved in one
// run on a loopback-only domain of its own. Target: on/off at least 0.95.
//
// Usage: monitoring_bench [SECONDS_PER_ROUND] [PAIRS_OF_ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "middleware/dcps.h"
#include "support/dds_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// Written and read through the type support as raw memory, so its fields must keep the order and
// 32-bit width that the metadata lines in sample_support declare; id is the key.
struct Sample {
  int32_t id;
  int32_t value;
};

DDS::TypeSupport* sample_support() {
  static const char* const lines[] = {"!a{(type=Bench::Sample,member=2)", "i(key,name=id)", "i(name=value)"};
  // The lambda runs once, on the first call. Its result is kept for the whole process, so every
  // round shares one type support, and a failed set-up stays null for later calls too.
  static DDS::TypeSupport* ts = [] {
    DDS::TypeSupport* t = DDS::TypeSupport::create_from_metadata(lines, 3);
    return t != nullptr && DDS::TypeSupport::finish_initialization(t) == DDS::RETCODE_OK ? t : nullptr;
  }();
  return ts;
}

// A loopback-only configuration; the tag keeps other processes out.
std::string write_config(bool monitoring) {
  // The process id keeps concurrent runs apart. Each round overwrites the same path, and
  // round_rate removes the file when it ends.
  const std::string path = "/tmp/monitoring_bench_" + std::to_string(getpid()) + ".yaml";
  std::ofstream out(path);
  out << "network:\n  interfaces: [lo]\n  allow_multicast: false\n  peers: [127.0.0.1]\n"
      << "discovery:\n  participant_index: auto\n  max_auto_participant_index: 20\n  tag: monitoring_bench_"
      << getpid() << "\n"
      << "monitoring:\n  publish: " << (monitoring ? "true" : "false")
      << "\n  subscribe: " << (monitoring ? "true" : "false") << "\n  period: 1\n";
  setenv("OVRENDDS_CONFIG", path.c_str(), 1);
  return path;
}

// Called once for each participant, because the type has to be registered with a participant
// before that participant can create a topic of it.
DDS::Topic* topic_on(DDS::DomainParticipant* p) {
  DDS::TypeSupport::register_type(sample_support(), p, "Bench::Sample");
  return DDS::DomainParticipant::create_topic(p, "bench/throughput", "Bench::Sample", nullptr, nullptr, 0);
}

// Samples written per second in one round; 0 when the set-up failed.
double round_rate(DDS::DomainId_t domain, bool monitoring, double seconds) {
  const std::string config = write_config(monitoring);
  DDS::DomainParticipantFactory* f = DDS::DomainParticipantFactory::get_instance();
  DDS::DomainParticipantQos pq;
  DDS::DomainParticipantFactory::get_default_participant_qos(f, &pq);
  DDS::DomainParticipant* app = DDS::DomainParticipantFactory::create_participant(f, domain, &pq, nullptr, 0);
  DDS::DomainParticipant* sink = DDS::DomainParticipantFactory::create_participant(f, domain, &pq, nullptr, 0);
  DDS::DomainParticipantQos::finalize(&pq);
  double rate = 0;
  if (app != nullptr && sink != nullptr) {
    DDS::Publisher* pub = DDS::DomainParticipant::create_publisher(app, nullptr, nullptr, 0);
    DDS::Subscriber* sub = DDS::DomainParticipant::create_subscriber(sink, nullptr, nullptr, 0);
    DDS::DataWriter* w = DDS::Publisher::create_datawriter(pub, topic_on(app), nullptr, nullptr, 0);
    DDS::DataReaderQos rq;
    DDS::Subscriber::get_default_datareader_qos(sub, &rq);
    rq.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
    DDS::DataReader* r = DDS::Subscriber::create_datareader(sub, topic_on(sink), &rq, nullptr, 0);
    DDS::DataReaderQos::finalize(&rq);
    // Tells the taker thread to finish; atomic because the main thread sets it while the taker
    // polls it.
    std::atomic<bool> stop{false};
    std::thread taker([&] {
      DDS::DataSeq* data = DDS::DataSeq::create(0);
      DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
      while (!stop) {
        if (DDS::DataReader::take(r, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                  DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
          // The loan goes back before the next take reuses the two sequences.
          DDS::DataReader::return_loan(r, data, infos);
        } else {
          // Any result other than OK, no data included, pauses briefly so that an idle reader does
          // not spin on a core the writer could use.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
      DDS::DataSeq::destroy(data);
      DDS::SampleInfoSeq::destroy(infos);
    });
    // Starts at zero so the loop asks for the status at least once. Writing before the match would
    // measure a writer without a reader.
    DDS::PublicationMatchedStatus m{};
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    while (m.current_count == 0 && Clock::now() < give_up) {
      DDS::DataWriter::get_publication_matched_status(w, &m);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // monitoring's first descriptions go out
    uint64_t written = 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point now = start;
    while (now < end) {
      // The clock is read once per 256 writes, which keeps its cost out of the figure. The last
      // batch can run past the end, so the rate divides by the time really elapsed, not by the
      // requested seconds.
      for (int i = 0; i < 256; ++i) {
        // Keys cycle through 16 instances: with 17 samples written, the next has id 1 and value
        // 17. A failed write leaves the count alone, so the same sample is tried again.
        Sample s{static_cast<int32_t>(written % 16), static_cast<int32_t>(written)};
        if (DDS::DataWriter::write(w, &s, &DDS::HANDLE_NIL) == DDS::RETCODE_OK) ++written;
      }
      now = Clock::now();
    }
    rate = static_cast<double>(written) / std::chrono::duration<double>(now - start).count();
    stop = true;
    // The taker uses the reader and this block's locals by reference, so it must have ended before
    // the block closes and the factory shuts down.
    taker.join();
  }
  // Also reached when a participant could not be created. Ending every round here lets the next
  // one create its participants under the other configuration.
  DDS::DomainParticipantFactory::shutdown();
  std::remove(config.c_str());
  return rate;
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty; main
// runs at least one pair. For 1, 2, 3 and 10 the result is 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// The machine's speed drifts (other load, frequency): rounds go in pairs,
// off and on next to each other in alternating order, and the figures are
// medians over the pairs.
int main(int argc, char** argv) {
  // Text that is not a number parses as 0 and is raised to the minimum, here 0.2 seconds and below
  // one pair.
  const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 1.0;
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const DDS::DomainId_t domain = zomlet_test::claim_domain(220);
  if (domain < 0) {
    std::fprintf(stderr, "monitoring_bench: every test domain stayed taken for a minute\n");
    return 1;
  }
  std::vector<double> off_rates, on_rates, ratios;
  for (int i = 0; i < pairs; ++i) {
    double off, on;
    if (i % 2 == 0) {
      off = round_rate(domain, false, seconds);
      on = round_rate(domain, true, seconds);
    } else {
      on = round_rate(domain, true, seconds);
      off = round_rate(domain, false, seconds);
    }
    if (off <= 0 || on <= 0) {
      std::fprintf(stderr, "monitoring_bench: cannot set up the writer and reader\n");
      return 1;
    }
    off_rates.push_back(off);
    on_rates.push_back(on);
    // Dividing within a pair cancels drift between pairs. Off rates 100, 200, 300 with on rates
    // 90, 210, 240 give ratios 0.9, 1.05, 0.8 and a median of 0.9, while the ratio of the medians
    // would be 1.05.
    ratios.push_back(on / off);
  }
  std::printf("monitoring_off_write_rate: %.0f samples/s\n", median(off_rates));
  std::printf("monitoring_on_write_rate: %.0f samples/s\n", median(on_rates));
  std::printf("monitoring_on_off_ratio: %.3f ratio\n", median(ratios));
  return 0;
}
