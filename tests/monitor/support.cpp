/*
 * Builds the inputs of the monitor tests and reads back what the program logs. RegistryMonitor
 * sets up a Monitor with an initialised registry and type supports, and the sample builders
 * allocate through those same supports, so a sample must be made with the monitor that will store
 * it. test_key supplies the keys that link a sample to its record and an entity to its
 * participant. LogFile swaps the global logger for one writing to a scratch file and puts the
 * former one back when it goes, so its lifetime must enclose the logging under test.
 */
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/logger.h"
#include "middleware/util.h"
#include "types/typesupport_family.h"

// Entity numbers are stored high octet first and only their low 24 bits are kept: entity 0x010203
// ends the key with 01 02 03. Keys with an equal prefix belong to the same participant.
DDS::EntityKey_t test_key(uint8_t prefix, uint8_t kind, uint32_t entity) {
  DDS::EntityKey_t key;
  memset(key.value, prefix, 12);
  key.value[12] = kind;
  key.value[13] = static_cast<uint8_t>(entity >> 16);
  key.value[14] = static_cast<uint8_t>(entity >> 8);
  key.value[15] = static_cast<uint8_t>(entity);
  return key;
}

RegistryMonitor::RegistryMonitor() {
  // Zeroed memory leaves each field not set below null or zero. It comes from calloc, so the
  // destructor must use free and not delete.
  monitor_ = static_cast<Monitor*>(calloc(1, sizeof(Monitor)));
  pthread_mutex_init(&monitor_->description_lock, nullptr);
  pthread_mutex_init(&monitor_->statistics_lock, nullptr);
  registry_init(monitor_);
  // The supports are shared instances fetched by get_instance, so the destructor doesn't release
  // them.
  monitor_->participant_description_support = DDSMonitoring_DomainParticipantDescriptionTypeSupport_get_instance();
  monitor_->writer_description_support = DDSMonitoring_DataWriterDescriptionTypeSupport_get_instance();
  monitor_->reader_description_support = DDSMonitoring_DataReaderDescriptionTypeSupport_get_instance();
  monitor_->participant_statistics_support =
      DDSMonitoring_SimpleDomainParticipantEntityStatisticsTypeSupport_get_instance();
  monitor_->writer_statistics_support = DDSMonitoring_SimpleDataWriterEntityStatisticsTypeSupport_get_instance();
  monitor_->reader_statistics_support = DDSMonitoring_SimpleDataReaderEntityStatisticsTypeSupport_get_instance();
}

// Undoes the constructor in reverse: the registry is torn down while the locks and the supports
// are still there, and the memory goes last.
RegistryMonitor::~RegistryMonitor() {
  registry_teardown(monitor_);
  pthread_mutex_destroy(&monitor_->description_lock);
  pthread_mutex_destroy(&monitor_->statistics_lock);
  free(monitor_);
}

namespace {

// The cast is unchecked, so Sample must be the type that the given support allocates. Only the key
// is set here; the callers fill in the rest.
template <typename Sample>
Sample* alloc(DDS::TypeSupport* support, const DDS::EntityKey_t& key) {
  auto* sample = static_cast<Sample*>(DDS::TypeSupport::alloc_sample(support));
  sample->entity_key = key;
  return sample;
}

}  // namespace

DDSMonitoring::DomainParticipantDescription* participant_description(Monitor* monitor, const DDS::EntityKey_t& key,
                                                                     const char* user_data) {
  auto* d = alloc<DDSMonitoring::DomainParticipantDescription>(monitor->participant_description_support, key);
  // User data longer than the array is cut to fit. No terminator is written, so the size field
  // alone marks the end: "name=a;" gives 7.
  const size_t n = strnlen(user_data, sizeof d->qos.user_data.value);
  memcpy(d->qos.user_data.value, user_data, n);
  d->qos.user_data.size = static_cast<int32_t>(n);
  return d;
}

DDSMonitoring::DataWriterDescription* writer_description(Monitor* monitor, const DDS::EntityKey_t& key,
                                                         const char* topic, const char* type) {
  auto* d = alloc<DDSMonitoring::DataWriterDescription>(monitor->writer_description_support, key);
  // The sample gets its own copies because it outlives this call and its strings may be freed or
  // replaced, which a literal would not survive.
  d->topic_name = DDS::string_duplicate(topic);
  d->type_name = DDS::string_duplicate(type);
  return d;
}

DDSMonitoring::DataReaderDescription* reader_description(Monitor* monitor, const DDS::EntityKey_t& key,
                                                         const char* topic, const char* type) {
  auto* d = alloc<DDSMonitoring::DataReaderDescription>(monitor->reader_description_support, key);
  d->topic_name = DDS::string_duplicate(topic);
  d->type_name = DDS::string_duplicate(type);
  return d;
}

DDSMonitoring::SimpleDataWriterEntityStatistics* writer_statistics(Monitor* monitor, const DDS::EntityKey_t& key,
                                                                   uint64_t sent) {
  auto* s = alloc<DDSMonitoring::SimpleDataWriterEntityStatistics>(monitor->writer_statistics_support, key);
  // The period is one second, so the count is also the number of samples per second.
  s->period = {1, 0};
  s->sent_sample_count = sent;
  return s;
}

DDSMonitoring::SimpleDomainParticipantEntityStatistics* participant_statistics(Monitor* monitor,
                                                                               const DDS::EntityKey_t& key) {
  return alloc<DDSMonitoring::SimpleDomainParticipantEntityStatistics>(monitor->participant_statistics_support, key);
}

DDSMonitoring::SimpleDataReaderEntityStatistics* reader_statistics(Monitor* monitor, const DDS::EntityKey_t& key,
                                                                   uint64_t received) {
  auto* s = alloc<DDSMonitoring::SimpleDataReaderEntityStatistics>(monitor->reader_statistics_support, key);
  s->period = {1, 0};
  s->recv_sample_count = received;
  return s;
}

// The members are initialised in declaration order: the directory must exist before the path is
// built from it, and the previous logger is read before the body replaces it.
LogFile::LogFile() : path_(dir_.file("monitor.log")), previous_(ZOMLET_LOG.load()) {
  DDS::LoggerConfig config;
  // Starting from the default configuration gives a value to the fields not set below.
  DDS::Logger::copy_default_stdout_config(&config);
  config.type = DDS::LOGGER_TYPE_FILE;
  config.level = DDS::LOG_LEVEL_VERBOSE;
  config.name = "ZOMLET";
  // Without time and name each line starts with its level, the form that messages() relies on.
  config.print_time = false;
  config.print_name = false;
  config.print_level = true;
  config.path = path_.c_str();
  config.max_size = 0;
  config.max_lifespan = 0;
  config.max_rotation = 0;
  ZOMLET_LOG.store(DDS::Logger::create(&config));
}

// The exchange comes first, so the global pointer already names the previous logger when this one
// is destroyed.
LogFile::~LogFile() { DDS::Logger::destroy(ZOMLET_LOG.exchange(previous_)); }

// Reads the file afresh on each call, so a test can call it again after more logging.
std::vector<std::string> LogFile::lines() const {
  std::vector<std::string> result;
  std::istringstream text(read_file(path_));
  std::string line;
  while (std::getline(text, line)) result.push_back(line);
  return result;
}

std::vector<std::string> LogFile::messages() const {
  std::vector<std::string> result;
  for (const std::string& line : lines()) {
    // Drops the first word, the level: "WARN disk full" becomes "disk full". A line without a
    // blank is kept whole.
    const size_t blank = line.find(' ');
    result.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return result;
}
