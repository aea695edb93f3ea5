/*
 * Maps each monitoring topic to its names through one table indexed by the enum value, and builds
 * type supports from metadata on demand. A support is built together with the types it refers to,
 * depth first, and cached by scoped name under a mutex. Later requests for the same name get the
 * same pointer.
 */
#include "middleware/monitoring/topics.h"

#include <cstring>
#include <map>
#include <mutex>

#include "types/metadata.h"

namespace DDS {
namespace monitoring {
namespace {

struct TopicRow {
  const char* type_name;
  const char* reader_name;
};

// In the order of MonitoringTopic.
const TopicRow kRows[kTopicCount] = {
    {"DomainParticipantDescription", "dds_DomainParticipantDescription"},
    {"DataWriterDescription", "dds_DataWriterDescription"},
    {"DataReaderDescription", "dds_DataReaderDescription"},
    {"SimpleDomainParticipantEntityStatistics", "dds_DomainParticipantEntityStatistics"},
    {"SimpleDataWriterEntityStatistics", "dds_DataWriterEntityStatistics"},
    {"SimpleDataReaderEntityStatistics", "dds_DataReaderEntityStatistics"},
    {"PublisherDescription", nullptr},
    {"SubscriberDescription", nullptr},
    {"TopicDescription", nullptr},
    {"SimpleTopicEntityStatistics", nullptr},
};

const char kModule[] = "DDSMonitoring::";
const char kTopicPrefix[] = "ovrendds/monitoring";

// Never destroyed: the supports live for the process and stay reachable.
std::mutex& support_mutex() {
  // Allocated and never deleted, so it can still be locked while other static objects are being
  // destroyed. The language makes the first initialization safe across threads.
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, TypeSupport*>& supports() {
  static auto* s = new std::map<std::string, TypeSupport*>;  // guarded by support_mutex()
  return *s;
}

// Builds the support of name and of what it refers to; support_mutex() held.
TypeSupport* build_support(const std::string& name, uint32_t depth) {
  // A type referred to from several places is built once and shared.
  auto found = supports().find(name);
  if (found != supports().end()) return found->second;
  const MonitoringTypeInfo* info = monitoring_type_find(name.c_str());
  // A support enters the cache only when finished, so a circle of references would not be caught
  // by the lookup above. The depth limit ends such a recursion.
  if (info == nullptr || depth > 32) return nullptr;
  TypeSupport* ts = TypeSupport::create_from_metadata(info->lines, info->line_count);
  if (ts == nullptr) return nullptr;
  for (uint32_t i = 0; i < info->reference_count; ++i) {
    // References are attached before finish_initialization, which completes the type with them in
    // place.
    TypeSupport::refer_to_type(ts, build_support(info->references[i], depth + 1));
  }
  if (TypeSupport::finish_initialization(ts) != RETCODE_OK) return nullptr;  // kept unfinished: process lifetime
  supports().emplace(name, ts);
  return ts;
}

}  // namespace

// Callers get a bare pointer, so the joined strings are built once and kept for the life of the
// process. For example, the module prefix and DataWriterDescription become
// DDSMonitoring::DataWriterDescription.
const char* type_name_of(MonitoringTopic topic) {
  static const std::string* names = [] {
    auto* n = new std::string[kTopicCount];
    for (uint32_t i = 0; i < kTopicCount; ++i) n[i] = std::string(kModule) + kRows[i].type_name;
    return n;
  }();
  return names[static_cast<uint32_t>(topic)].c_str();
}

std::string topic_name_of(MonitoringTopic topic) {
  return std::string(kTopicPrefix) + "/" + kRows[static_cast<uint32_t>(topic)].type_name;
}

const char* reader_name_of(MonitoringTopic topic) { return kRows[static_cast<uint32_t>(topic)].reader_name; }

// Lists the statistics topics and treats everything else as a description, so a new statistics
// topic must be added here.
bool is_description(MonitoringTopic topic) {
  switch (topic) {
    case MonitoringTopic::ParticipantStatistics:
    case MonitoringTopic::WriterStatistics:
    case MonitoringTopic::ReaderStatistics:
    case MonitoringTopic::TopicStatistics:
      return false;
    default:
      return true;
  }
}

bool is_monitoring_topic_name(const char* name) {
  // sizeof counts the terminating zero; without the subtraction the comparison would include it
  // and match only the bare prefix. 19 characters are compared.
  return name != nullptr && std::strncmp(name, kTopicPrefix, sizeof kTopicPrefix - 1) == 0;
}

TypeSupport* monitoring_type_support(const char* scoped_name) {
  if (scoped_name == nullptr) return nullptr;
  // Held for the whole build, so two threads cannot build the same type at once. The mutex is not
  // recursive, which is why nested types go through build_support and not through this function.
  std::lock_guard<std::mutex> lock(support_mutex());
  return build_support(scoped_name, 0);
}

}  // namespace monitoring
}  // namespace DDS
