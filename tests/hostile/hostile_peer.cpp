// The hostile peer: a plain Cyclone participant that writes raw payloads on
// the six monitoring topics and on the captured topic.
//
//   hostile_peer <domain> [lease seconds]
//
// Prints "READY <prefix>" (its GUID prefix, 24 hex digits) once its writers
// exist, then obeys one command per line of
// standard input, printing "DONE <command>" after each:
//   wait_matched     waits until every monitoring writer has matched a reader
//   wait_captured    the same, and the captured topic's writer too
//   malformed        broken forms of every sample kind, bogus keys, invalid
//                    UTF-8, a 1 MB metastring, a metastring 10,000 deep,
//                    valid captured samples 1, 2, 3 among broken ones
//   statistics       statistics periods of 0 and -5 s for made-up entities
//                    6 and 7 (described by "malformed"), and its
//                    participant's description; sent again every second
//                    until exit, as a publisher sends each period's
//   flood <n> [first]
//                    writer descriptions of n made-up entities (indexes
//                    first, 1000 unless given, onwards), every other one of
//                    a built-in kind (0xc2, which the monitor keeps) and of
//                    a user kind never discovered (0x02, dropped)
//   describe_captured
//                    a description of its captured topic's writer as our
//                    middleware would publish it (metastring, QoS), so that
//                    a monitor can capture the topic
//   bad_text         a valid captured sample (id 4) whose text is invalid
//                    UTF-8
//   many <n>         descriptions of n made-up built-in writers of its own
//                    (indexes 100 to 99 + n)
//   zero_periods <n> statistics with a period of 0 s for those n writers,
//                    sent again every second until exit
//   broken <n>       n writer statistics cut short inside their key, none of
//                    which decodes (each on a keyed topic, where the
//                    receiving side cannot even tell the instance)
//   stream <seconds> captured samples at about 10,000 per second
//   big <seconds>    descriptions with a 1 MB metastring, back to back (each
//                    sent in hundreds of fragments: a kill lands mid-sample)
//   exit             deletes everything and exits 0
// A participant of plain Cyclone: it joins through CYCLONEDDS_URI.
#include <dds/dds.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostile/payloads.h"
#include "hostile/raw_writer.h"

namespace {

using hostile::Payload;
using hostile::RawWriter;

constexpr size_t kDescriptionStringOffset = 60;  // header, three keys, domain and process ids
constexpr size_t kCapturedStringOffset = 8;      // header, id
constexpr size_t kNoString = SIZE_MAX;

struct Writers {
  uint8_t prefix[12];
  std::unique_ptr<RawWriter> participant_description, writer_description, reader_description;
  std::unique_ptr<RawWriter> participant_statistics, writer_statistics, reader_statistics;
  std::unique_ptr<RawWriter> captured;
  bool ok() const {
    for (const auto* w : {&participant_description, &writer_description, &reader_description, &participant_statistics,
                          &writer_statistics, &reader_statistics, &captured})
      if (*w == nullptr || !(*w)->ok()) return false;
    return true;
  }
};

std::unique_ptr<RawWriter> monitoring_writer(dds_entity_t participant, const char* name, bool keyed) {
  const std::string topic = std::string("ovrendds/monitoring/") + name;
  const std::string type = std::string("DDSMonitoring::") + name;
  return std::make_unique<RawWriter>(participant, topic.c_str(), type.c_str(), keyed);
}

bool all_matched(const std::vector<const RawWriter*>& writers) {
  for (const RawWriter* writer : writers) {
    dds_publication_matched_status_t status;
    if (dds_get_publication_matched_status(writer->writer(), &status) != DDS_RETCODE_OK || status.current_count == 0)
      return false;
  }
  return true;
}

// The monitoring writers, and the captured one when asked.
void wait_matched(const Writers& w, bool captured) {
  std::vector<const RawWriter*> writers{w.participant_description.get(), w.writer_description.get(),
                                        w.reader_description.get(),      w.participant_statistics.get(),
                                        w.writer_statistics.get(),       w.reader_statistics.get()};
  if (captured) writers.push_back(w.captured.get());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!all_matched(writers) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void write_all(RawWriter* writer, const std::vector<Payload>& payloads) {
  for (const Payload& p : payloads) writer->write(p);
}

// Statistics are sent again every period, as any publisher of them does: a
// best-effort reader may lose one, and the next period's makes it good.
class Periodic {
 public:
  Periodic() : thread_([this] { run(); }) {}
  ~Periodic() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Writes payload on writer now and again every period until exit.
  void add(RawWriter* writer, Payload payload) {
    writer->write(payload);
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.push_back({writer, std::move(payload)});
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
      const auto samples = samples_;
      lock.unlock();
      for (const auto& [writer, payload] : samples) writer->write(payload);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<std::pair<RawWriter*, Payload>> samples_;
  std::thread thread_;
};

// Made-up built-in writers of this participant, which the monitor lists
// under it once the participant is described.
DDS::EntityKey_t own(const Writers& w, uint32_t index) { return hostile::peer_key(w.prefix, index, 0xc2); }

void malformed(Writers* w) {
  const DDS::EntityKey_t builtin = own(*w, 1);
  const Payload description = hostile::writer_description(builtin, "hostile/topic", "Hostile::Type", "");
  const Payload statistics = hostile::writer_statistics(builtin, 1, 0);
  const Payload participant = hostile::participant_description(hostile::peer_key(w->prefix, 0, 0));

  write_all(w->writer_description.get(), hostile::broken_forms(description, kDescriptionStringOffset));
  write_all(w->reader_description.get(), hostile::broken_forms(description, kDescriptionStringOffset));
  write_all(w->participant_description.get(), hostile::broken_forms(participant, kNoString));
  write_all(w->writer_statistics.get(), hostile::broken_forms(statistics, kNoString));
  write_all(w->reader_statistics.get(), hostile::broken_forms(statistics, kNoString));
  write_all(w->participant_statistics.get(), hostile::broken_forms(statistics, kNoString));

  // Valid samples with hostile contents: unknown kind bytes, invalid UTF-8,
  // a 1 MB and a deeply nested metastring, periods of 0 and -5 s.
  for (uint8_t kind : {0x01, 0x08, 0xc1, 0xff, 0xc7})
    w->writer_description->write(hostile::writer_description(hostile::peer_key(w->prefix, 2, kind), "bogus", "Bogus", ""));
  w->writer_description->write(hostile::writer_description(own(*w, 3), "bad\xff\xfe utf8 \xc3",
                                                           "Type\xe2\x82", ""));
  w->writer_description->write(
      hostile::writer_description(own(*w, 4), "huge", "Huge", hostile::huge_metastring(1u << 20)));
  w->writer_description->write(
      hostile::writer_description(own(*w, 5), "deep", "Deep", hostile::deep_metastring(10000)));
  w->writer_description->write(hostile::writer_description(own(*w, 6), "zero", "Zero", ""));
  w->writer_description->write(hostile::writer_description(own(*w, 7), "negative", "Negative", ""));

  // The captured topic: three valid samples, each after the broken forms.
  for (int32_t id = 1; id <= 3; ++id) {
    const Payload valid = hostile::captured_sample(id, "ok");
    write_all(w->captured.get(), hostile::broken_forms(valid, kCapturedStringOffset));
    w->captured->write(valid);
  }
}

// Statistics reach records that exist: asked for once the descriptions are in.
void statistics(Writers* w, Periodic* periodic) {
  periodic->add(w->participant_description.get(), hostile::participant_description(hostile::peer_key(w->prefix, 0, 0)));
  periodic->add(w->writer_statistics.get(), hostile::writer_statistics(own(*w, 6), 0, 0));
  periodic->add(w->writer_statistics.get(), hostile::writer_statistics(own(*w, 7), -5, 0));
}

// The key of the captured topic's writer: its GUID with the entity id read
// as a little-endian number (the kind octet first).
DDS::EntityKey_t captured_key(const Writers& w) {
  DDS::EntityKey_t key{};
  dds_guid_t guid;
  if (dds_get_guid(w.captured->writer(), &guid) != DDS_RETCODE_OK) return key;
  memcpy(key.value, guid.v, 12);
  for (int i = 0; i < 4; ++i) key.value[12 + i] = guid.v[15 - i];
  return key;
}

void flood(Writers* w, uint32_t count, uint32_t first) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t kind = i % 2 == 0 ? 0xc2 : 0x02;
    w->writer_description->write(
        hostile::writer_description(hostile::made_up_key(first + i, kind), "flood", "Flood", ""));
  }
}

constexpr uint32_t kManyFirst = 100;

void many(Writers* w, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    w->writer_description->write(hostile::writer_description(own(*w, kManyFirst + i), "many", "Many", ""));
}

void zero_periods(Writers* w, uint32_t count, Periodic* periodic) {
  for (uint32_t i = 0; i < count; ++i)
    periodic->add(w->writer_statistics.get(), hostile::writer_statistics(own(*w, kManyFirst + i), 0, 0));
}

void broken(Writers* w, uint32_t count) {
  Payload cut = hostile::writer_statistics(own(*w, 9), 1, 0);
  cut.resize(8);
  for (uint32_t i = 0; i < count; ++i) w->writer_statistics->write(cut);
}

void big(Writers* w, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const Payload payload = hostile::writer_description(own(*w, 8), "big", "Big", hostile::huge_metastring(1u << 20));
  while (std::chrono::steady_clock::now() < end) w->writer_description->write(payload);
}

void stream(Writers* w, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int32_t id = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 100; ++i) w->captured->write(hostile::captured_sample(id++ % 64, "stream"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  dds_qos_t* qos = dds_create_qos();
  if (argc == 3) dds_qset_liveliness(qos, DDS_LIVELINESS_AUTOMATIC, DDS_SECS(atoi(argv[2])));
  const dds_entity_t participant = dds_create_participant(atoi(argv[1]), qos, nullptr);
  dds_delete_qos(qos);
  if (participant < 0) return 3;
  Writers w;
  w.participant_description = monitoring_writer(participant, "DomainParticipantDescription", false);
  w.writer_description = monitoring_writer(participant, "DataWriterDescription", false);
  w.reader_description = monitoring_writer(participant, "DataReaderDescription", false);
  w.participant_statistics = monitoring_writer(participant, "SimpleDomainParticipantEntityStatistics", true);
  w.writer_statistics = monitoring_writer(participant, "SimpleDataWriterEntityStatistics", true);
  w.reader_statistics = monitoring_writer(participant, "SimpleDataReaderEntityStatistics", true);
  w.captured = std::make_unique<RawWriter>(participant, hostile::CAPTURED_TOPIC, hostile::CAPTURED_TYPE, true);
  if (!w.ok()) return 4;
  dds_guid_t guid;
  if (dds_get_guid(participant, &guid) != DDS_RETCODE_OK) return 5;
  memcpy(w.prefix, guid.v, sizeof w.prefix);
  std::cout << "READY ";
  for (uint8_t octet : w.prefix) printf("%02x", octet);
  fflush(stdout);
  std::cout << std::endl;

  auto periodic = std::make_unique<Periodic>();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "exit") break;
    if (line == "wait_matched") wait_matched(w, false);
    else if (line == "wait_captured") wait_matched(w, true);
    else if (line == "malformed") malformed(&w);
    else if (line == "statistics") statistics(&w, periodic.get());
    else if (line == "describe_captured")
      w.writer_description->write(hostile::captured_writer_description(captured_key(w)));
    else if (line == "bad_text") w.captured->write(hostile::captured_sample(4, "bad\xff\xfe utf8 \xc3"));
    else if (line.rfind("flood ", 0) == 0) {
      size_t end = 0;
      const uint32_t count = static_cast<uint32_t>(std::stoul(line.substr(6), &end));
      const std::string rest = line.substr(6 + end);
      flood(&w, count, rest.empty() ? 1000 : static_cast<uint32_t>(std::stoul(rest)));
    }
    else if (line.rfind("many ", 0) == 0) many(&w, static_cast<uint32_t>(std::stoul(line.substr(5))));
    else if (line.rfind("zero_periods ", 0) == 0)
      zero_periods(&w, static_cast<uint32_t>(std::stoul(line.substr(13))), periodic.get());
    else if (line.rfind("broken ", 0) == 0) broken(&w, static_cast<uint32_t>(std::stoul(line.substr(7))));
    else if (line.rfind("stream ", 0) == 0) stream(&w, std::stod(line.substr(7)));
    else if (line.rfind("big ", 0) == 0) big(&w, std::stod(line.substr(4)));
    std::cout << "DONE " << line << std::endl;
  }
  periodic.reset();  // before its writers go
  dds_delete(DDS_CYCLONEDDS_HANDLE);
  return 0;
}
