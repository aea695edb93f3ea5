#include "hostile/support.h"

#include <malloc.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "hostile/payloads.h"
#include "app/logger.h"
#include "monitor/dynamic_support.h"
#include "monitor/monitor.h"

namespace {

size_t status_figure(pid_t pid, const char* name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::strtoull(line.c_str() + strlen(name), nullptr, 10) * 1024;
  return 0;
}

}  // namespace

void HostileFixture::SetUp() {
  MonitorDdsTest::SetUp();
  DDS::Logger::set_level(ZOMLET_LOG.load(), DDS::LOG_LEVEL_WARN);
}

void HostileFixture::TearDown() {
  // The monitor is shut down first, while what the base fixture set up is still in place.
  zomlet_monitor_shutdown();
  MonitorDdsTest::TearDown();
}

bool HostileFixture::start_peer(bool captured, int lease_seconds, const std::string& netns) {
  return peer_.launch(domain_, captured, lease_seconds, netns);
}

DDS::EntityKey_t HostileFixture::peer_key(uint32_t index, uint8_t kind) const { return peer_.key(index, kind); }

bool HostileFixture::command(const std::string& line, std::chrono::milliseconds bound) {
  return peer_.command(line, bound);
}

void HostileFixture::stop_peer() { peer_.stop(); }

size_t HostileFixture::log_warnings() const {
  size_t count = 0;
  for (const std::string& line : log_.lines())
    if (line.rfind("WARN", 0) == 0 || line.rfind("ERROR", 0) == 0 || line.rfind("FATAL", 0) == 0) ++count;
  return count;
}

CaptureReader::CaptureReader() {
  DDS::DomainParticipant* participant = DDS::DomainParticipantFactory::lookup_participant_by_name(
      DDS::DomainParticipantFactory::get_instance(), "zomlet");
  ts_ = dynamic_type_support(hostile::captured_metastring().c_str());
  if (participant == nullptr || ts_ == nullptr ||
      DDS::DynamicTypeSupport::register_type(ts_, participant, hostile::CAPTURED_TYPE) != DDS::RETCODE_OK)
    return;
  DDS::TopicQos topic_qos;
  DDS::DomainParticipant::get_default_topic_qos(participant, &topic_qos);
  DDS::Topic* topic = DDS::DomainParticipant::create_topic(participant, hostile::CAPTURED_TOPIC,
                                                           hostile::CAPTURED_TYPE, &topic_qos, nullptr, 0);
  DDS::TopicQos::finalize(&topic_qos);
  subscriber_ = DDS::DomainParticipant::create_subscriber(participant, nullptr, nullptr, 0);
  if (topic == nullptr || subscriber_ == nullptr) return;
  DDS::DataReaderQos qos;
  DDS::Subscriber::get_default_datareader_qos(subscriber_, &qos);
  qos.reliability.kind = DDS::RELIABLE_RELIABILITY_QOS;
  qos.history.kind = DDS::KEEP_LAST_HISTORY_QOS;
  qos.history.depth = 100;
  reader_ = DDS::Subscriber::create_datareader(subscriber_, topic, &qos, nullptr, 0);
  DDS::DataReaderQos::finalize(&qos);
}

CaptureReader::~CaptureReader() {
  // The reader goes before the type support its samples depend on.
  if (reader_ != nullptr) DDS::Subscriber::delete_datareader(subscriber_, reader_);
  if (ts_ != nullptr) DDS::DynamicTypeSupport::delete_type_support(ts_);
}

// Hands out at most 64 samples per call, so a caller expecting more has to call again. Needs ok()
// to be true.
void CaptureReader::take(const std::function<void(int32_t, const char*)>& visit) {
  DDS::DynamicDataSeq* data = DDS::DynamicDataSeq::create(64);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(64);
  if (DDS::DynamicDataReader::take(reader_, data, infos, 64, DDS::ANY_SAMPLE_STATE, DDS::ANY_VIEW_STATE,
                                   DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::DynamicDataSeq::length(data); ++i) {
      const auto* sample = static_cast<const uint8_t*>(DDS::DynamicDataSeq::get(data, i));
      if (sample == nullptr) continue;
      int32_t id;
      const char* text;
      memcpy(&id, sample + DDS::TypeSupport::get_member_offset(ts_, 0), sizeof id);
      memcpy(&text, sample + DDS::TypeSupport::get_member_offset(ts_, 1), sizeof text);
      // The text points into the loaned sample and is valid only during the call; a visitor that
      // wants to keep it must copy it.
      visit(id, text != nullptr ? text : "");
    }
    DDS::DynamicDataReader::return_loan(reader_, data, infos);
  }
  DDS::DynamicDataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
}

bool described(Monitor* monitor, const DDS::EntityKey_t& key) {
  MonitorLockGuard guard(&monitor->description_lock);
  const DataWriterInfo* w = registry_find_writer(monitor, &key);
  return w != nullptr && w->description != nullptr;
}

bool has_statistics(Monitor* monitor, const DDS::EntityKey_t& key) {
  MonitorLockGuard descriptions(&monitor->description_lock);
  // Taken after the description lock; code that holds both must keep to one order, or two threads
  // could block each other.
  MonitorLockGuard statistics(&monitor->statistics_lock);
  const DataWriterInfo* w = registry_find_writer(monitor, &key);
  return w != nullptr && w->statistics != nullptr;
}

size_t writers_on_topic(Monitor* monitor, const char* topic) {
  MonitorLockGuard guard(&monitor->description_lock);
  size_t count = 0;
  registry_visit<DataWriterInfo>(monitor->writers, [&](DataWriterInfo* w) {
    // A record may have no description yet, for instance when only its statistics have come;
    // writer_count counts such records too.
    if (w->description != nullptr && w->description->topic_name != nullptr &&
        strcmp(w->description->topic_name, topic) == 0)
      ++count;
  });
  return count;
}

size_t writer_count(Monitor* monitor) {
  MonitorLockGuard guard(&monitor->description_lock);
  return DDS::HashMap::size(monitor->writers);
}

size_t record_bytes() {
  // topic "flood", type "Flood", empty metastring, each with its terminator.
  constexpr size_t kStrings = 6 + 6 + 1;
  // glibc's chunk header and alignment per allocation: the record, its
  // description and the three strings.
  constexpr size_t kAllocations = 5;
  constexpr size_t kChunkOverhead = 16;
  // The registry map's entry: a node holding the key pointer, the value, the
  // next pointer and the cached hash, in a chunk of its own, and one bucket.
  constexpr size_t kMapEntry = 4 * sizeof(void*) + kChunkOverhead + sizeof(void*);
  // With 8-octet pointers this adds 13 for the strings, 80 for chunk overhead and 56 for the map
  // entry, 149 octets on top of the two structs.
  return sizeof(DataWriterInfo) + sizeof(DDSMonitoring::DataWriterDescription) + kStrings +
         kAllocations * kChunkOverhead + kMapEntry;
}

size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Zero stands for "no figure", so a caller must not take it as an empty heap.
  return 0;
#else
  return mallinfo2().uordblks;
#endif
}

bool valid_utf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead octet gives the number of continuation octets; 9 marks one that cannot start a
    // character, such as 0x80 or 0xff.
    const size_t extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 9;
    // The last continuation octet must lie inside the text: 0xc3 alone gives 0 + 1 >= 1 and fails.
    // A plain ASCII octet passes, as the bound is one higher for it.
    if (extra == 9 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

LsProcess::LsProcess(DDS::DomainId_t domain, const std::string& middleware_config, int wait_seconds,
                     const std::string& netns)
    : domain_(domain), middleware_config_(middleware_config), wait_seconds_(wait_seconds), netns_(netns) {}

bool LsProcess::start() {
  std::string yaml = read_file(std::string(getenv("ZOMLET_SOURCE_DIR")) + "/config/zomlet.yaml");
  const std::string key = "domain_id: 0";
  // The configuration must contain this exact text, since it is located by a plain search; for
  // domain 7 it becomes "domain_id: 7".
  yaml.replace(yaml.find(key), key.size(), "domain_id: " + std::to_string(domain_));
  dir_.write("zomlet.yaml", yaml);
  // With exec the shell is replaced by the program, so the child's pid, and with it the memory
  // figures, belong to zomlet-ls and not to a shell. The values sit in single quotes and must not
  // contain one.
  const std::string command = "ZOMLET_CONFIG='" + dir_.file("zomlet.yaml") + "' ZOMLET_OVRENDDS_CONFIG='" +
                              middleware_config_ + "' exec " +
                              (netns_.empty() ? std::string() : "/usr/sbin/ip netns exec " + netns_ + " ") + "'" +
                              zomlet_test::built_program("tools/zomlet-ls/zomlet-ls") + "' --wait " +
                              std::to_string(wait_seconds_) + " 2>&1";
  return child_.start("/bin/sh", {"-c", command});
}

size_t LsProcess::rss_bytes() const { return status_figure(child_.pid(), "VmRSS:"); }

// An exited child that was not yet waited for still accepts signal 0, but has no resident memory,
// hence the third test.
bool LsProcess::running() const { return child_.pid() > 0 && kill(child_.pid(), 0) == 0 && rss_bytes() > 0; }

bool LsProcess::finish(LsOutput* out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds_ + 120);
  std::string line;
  for (;;) {
    // Read on every round because the figure disappears with the process. The kernel's high-water
    // mark also covers peaks between two rounds.
    const size_t peak = status_figure(child_.pid(), "VmHWM:");
    if (peak > out->peak_rss_bytes) out->peak_rss_bytes = peak;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!child_.read_line(&line, std::chrono::milliseconds(200))) {
      int status;
      // Asked only after a read brought no line, so that output still in the pipe is collected
      // before the exit is accepted.
      if (child_.wait_exit(&status, std::chrono::milliseconds(0))) {
        out->status = status;
        return true;
      }
      continue;
    }
    if (is_log_line(line))
      ++out->log_lines;
    else
      out->listing += line + "\n";
  }
}

NetworkNamespace::NetworkNamespace() : name_("zomlet-test-" + std::to_string(getpid())) {
  const std::string quiet = " >/dev/null 2>&1";
  ok_ = system(("ip netns add " + name_ + quiet).c_str()) == 0;
  // The steps run only inside a namespace that was made. The table is needed later by cut_traffic,
  // which adds its chain to it.
  ok_ = ok_ && run("ip link set lo up") && run("nft add table inet zomlet_test");
}

NetworkNamespace::~NetworkNamespace() {
  if (system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str()) != 0) {
    // Nothing was made, or it is gone already.
  }
}

bool NetworkNamespace::run(const std::string& command) const {
  // The command is wrapped in single quotes, so it must not contain any itself.
  return system(("ip netns exec " + name_ + " sh -c '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

bool NetworkNamespace::cut_traffic() const {
  // A chain with no rules falls back to its policy, so each outgoing packet is dropped until
  // restore_traffic deletes the chain. The double quotes keep the inner shell from splitting the
  // command at the semicolons.
  return run("nft add chain inet zomlet_test out \"{ type filter hook output priority 0; policy drop; }\"");
}

bool NetworkNamespace::restore_traffic() const { return run("nft delete chain inet zomlet_test out"); }
