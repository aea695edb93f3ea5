// Creation, publication and teardown of the process's monitor.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/config.h"
#include "app/logger.h"
#include "monitor/intake.h"
#include "monitor/monitor.h"

// Set once creation has returned and emptied by zomlet_monitor_shutdown, so a monitor still being
// built is not visible here.
std::atomic<Monitor*> ZOMLET_MONITOR{nullptr};

// The position in these three tables carries the meaning: monitor_topic_from_name turns index 0, 1
// or 2 into participant, writer or reader, and zomlet_monitor_create pairs readers with supports
// and screens by the same index.
const char* const DISCOVERY_READER_NAMES[3] = {"dds_BuiltinParticipant", "dds_BuiltinPublications",
                                               "dds_BuiltinSubscriptions"};
const char* const DESCRIPTION_READER_NAMES[3] = {"dds_DomainParticipantDescription", "dds_DataWriterDescription",
                                                 "dds_DataReaderDescription"};
const char* const STATISTICS_READER_NAMES[3] = {"dds_DomainParticipantEntityStatistics",
                                                "dds_DataWriterEntityStatistics", "dds_DataReaderEntityStatistics"};

namespace {

// Guards the creation of the monitor: 0 free, 1 held.
std::atomic<unsigned char> monitor_lock{0};
// Set while the holder of monitor_lock builds a monitor; discovery callbacks
// wait on it instead of on monitor_lock, so a failed creation's teardown
// (which waits for callbacks in flight) never waits for a callback that
// waits for it.
std::atomic<bool> creation_in_progress{false};

constexpr int32_t kAutopurgeDisposedSeconds = 10;

// Just the data-available slot is filled in these listeners, matching the DATA_AVAILABLE_STATUS
// mask that set_listeners passes.
const DDS::DataReaderListener kDiscoveryListener = {nullptr, nullptr, nullptr, nullptr,
                                                    builtin_dr_on_data_available, nullptr, nullptr};
const DDS::DataReaderListener kDescriptionListener = {nullptr, nullptr, nullptr, nullptr,
                                                      desc_dr_on_data_available, nullptr, nullptr};
const DDS::DataReaderListener kStatisticsListener = {nullptr, nullptr, nullptr, nullptr,
                                                     stat_dr_on_data_available, nullptr, nullptr};

// Spins, yielding the processor, until the holder stores 0. The lock is not recursive: a thread
// that took it twice would wait for itself forever. As a whole creation runs under it, other
// callers of zomlet_monitor_get_instance may wait that long.
void lock_monitor() {
  while (monitor_lock.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}

void unlock_monitor() {
  monitor_lock.store(0, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// A failed creation publishes its outcome (no monitor) to waiting callbacks
// before it destroys what it built, since the destroy waits for them.
void release_waiting_callbacks() { creation_in_progress.store(false, std::memory_order_release); }

// Writes the failing step's message, lets waiting callbacks go, destroys
// what was built.
std::atomic<const char*> failure{nullptr};

// Returns null so that a creation step can fail and return in one statement. The pointer to the
// message is kept, not its text, so the message must be a literal or live as long as the process.
Monitor* fail(Monitor* monitor, int32_t level, const char* message) {
  ZLOG(level, "%s", message);
  failure.store(message);
  release_waiting_callbacks();
  zomlet_monitor_destroy(monitor);
  return nullptr;
}

Monitor* fail(Monitor* monitor, const char* message) { return fail(monitor, DDS::LOG_LEVEL_ERROR, message); }

// Stops at the first name not found and leaves the later elements of readers unset, so the array
// may be used only after true.
bool lookup_readers(DDS::Subscriber* subscriber, const char* const names[3], DDS::DataReader* readers[3]) {
  for (int i = 0; i < 3; ++i) {
    readers[i] = DDS::Subscriber::lookup_datareader_by_name(subscriber, names[i]);
    if (readers[i] == nullptr) return false;
  }
  return true;
}

bool set_listeners(DDS::DataReader* const* readers, int count, const DDS::DataReaderListener* listener) {
  for (int i = 0; i < count; ++i)
    if (DDS::DataReader::set_listener(readers[i], listener, DDS::DATA_AVAILABLE_STATUS) != DDS::RETCODE_OK)
      return false;
  return true;
}

// Disposed discovery instances are purged after a while; results ignored.
void set_autopurge(DDS::DataReader* reader) {
  // Reads the reader's present QoS, changes the one delay and writes it back, so the other
  // policies keep their values. The local copy is finalized last, since set_qos still reads it.
  DDS::DataReaderQos qos;
  memset(&qos, 0, sizeof qos);
  DDS::DataReader::get_qos(reader, &qos);
  qos.reader_data_lifecycle.autopurge_disposed_samples_delay.sec = kAutopurgeDisposedSeconds;
  DDS::DataReader::set_qos(reader, &qos);
  DDS::DataReaderQos::finalize(&qos);
}

}  // namespace

// Discovery listeners are set while creation is still running, when ZOMLET_MONITOR is null.
// Waiting for the flag keeps a callback from taking that null for the outcome.
Monitor* monitor_for_callback() {
  while (creation_in_progress.load(std::memory_order_acquire)) std::this_thread::yield();
  return ZOMLET_MONITOR.load(std::memory_order_acquire);
}

Monitor* zomlet_monitor_get_instance() {
  lock_monitor();
  // Checked under the lock, so a caller that waited while another thread created the monitor gets
  // that one and builds no second.
  if (ZOMLET_MONITOR.load(std::memory_order_acquire) == nullptr) {
    creation_in_progress.store(true, std::memory_order_release);
    // The pointer is stored before the flag is cleared, so a callback that sees the flag down also
    // sees the new monitor. After a failure the flag is already down, and null is stored over
    // null.
    ZOMLET_MONITOR.store(zomlet_monitor_create(), std::memory_order_release);
    release_waiting_callbacks();
  }
  Monitor* monitor = ZOMLET_MONITOR.load(std::memory_order_acquire);
  unlock_monitor();
  return monitor;
}

Monitor* zomlet_monitor_create() {
  auto* monitor = static_cast<Monitor*>(calloc(1, sizeof(Monitor)));
  if (monitor == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "Monitor Failed to allocate memory");
    release_waiting_callbacks();
    return nullptr;
  }
  // Both locks are initialised before the first call of fail, because its teardown destroys them.
  pthread_mutex_init(&monitor->description_lock, nullptr);
  pthread_mutex_init(&monitor->statistics_lock, nullptr);
  if (!registry_init(monitor)) return fail(monitor, DDS::LOG_LEVEL_FATAL, "Monitor Failed to allocate memory");

  DDS::DomainParticipantFactory* factory = DDS::DomainParticipantFactory::get_instance();
  if (factory == nullptr) return fail(monitor, "Monitor Cannot initialize DomainParticipantFactory");
  DDS::DomainParticipantQos participant_qos;
  memset(&participant_qos, 0, sizeof participant_qos);
  if (DDS::DomainParticipantFactory::get_default_participant_qos(factory, &participant_qos) != DDS::RETCODE_OK)
    return fail(monitor, "Monitor Cannot get default ParticipantQos");
  // Without a configuration there is no domain to join: the participant stays null and creation
  // fails below.
  ZomletConfig* config = ZOMLET_CONFIG.load(std::memory_order_acquire);
  if (config != nullptr) {
    // Widened before the product, so 3000000 seconds give 3000000000 ms, more than a signed 32-bit
    // number holds. The limits are set before the participant exists, thus before a callback can
    // run.
    monitor->retention_ms = static_cast<int64_t>(config->disposed_retention_seconds) * 1000;
    monitor->retention_max_count = config->disposed_retention_max_count;
  }
  DDS::DomainParticipant* participant =
      config == nullptr ? nullptr
                        : DDS::DomainParticipantFactory::create_participant(factory, config->domain_id,
                                                                            &participant_qos, nullptr, 0);
  // Finalized before the null check, so the QoS is released whether or not the participant was
  // created.
  DDS::DomainParticipantQos::finalize(&participant_qos);
  if (participant == nullptr) return fail(monitor, "Monitor Cannot create DomainParticipant");
  if (DDS::DomainParticipant::set_name(participant, "zomlet") != DDS::RETCODE_OK)
    return fail(monitor, "Monitor Cannot set DomainParticipant name");
  DDS::Subscriber* builtin = DDS::DomainParticipant::get_builtin_subscriber(participant);
  if (builtin == nullptr) return fail(monitor, "Monitor Cannot get builtin subscriber");

  DDS::DataReader* discovery[3];
  if (!lookup_readers(builtin, DISCOVERY_READER_NAMES, discovery))
    return fail(monitor, "Monitor Cannot get builtin datareaders");
  for (DDS::DataReader* reader : discovery) {
    set_autopurge(reader);
    // The intake takes every sample and never asks for an instance by its
    // handle: nothing kept per entity of the domain beyond Cyclone's own.
    DDS::DataReader::set_instance_notes(reader, false);
  }
  // From here discovery callbacks can arrive, though the monitoring readers are not yet set up;
  // they wait in monitor_for_callback until creation ends.
  if (!set_listeners(discovery, 3, &kDiscoveryListener))
    return fail(monitor, "Monitor Cannot set listener to builtin datareaders");

  // Descriptions then statistics, each participant, writer, reader.
  DDS::DataReader* monitoring[6];
  if (!lookup_readers(builtin, DESCRIPTION_READER_NAMES, monitoring) ||
      !lookup_readers(builtin, STATISTICS_READER_NAMES, monitoring + 3))
    return fail(monitor, "Monitor Cannot get monitoring datareaders. Please check monitoring subscription is enabled");
  // Listed in the order of monitoring, so index 4 is the writer statistics reader and its support.
  // They are filled in before the monitoring listeners are set, so a callback finds them in place.
  DDS::TypeSupport** supports[6] = {
      &monitor->participant_description_support, &monitor->writer_description_support,
      &monitor->reader_description_support,      &monitor->participant_statistics_support,
      &monitor->writer_statistics_support,       &monitor->reader_statistics_support};
  for (int i = 0; i < 6; ++i) *supports[i] = DDS::DataReader::get_type_support(monitoring[i]);
  // The context comes before any monitoring listener, so every monitoring
  // callback finds its monitor.
  for (DDS::DataReader* reader : monitoring)
    if (!DDS::Entity::set_context(reader, 0, monitor))
      return fail(monitor, "Monitor Cannot set context on monitoring datareaders");
  const DDS::DataReader::SampleScreen screens[3] = {participant_description_screen, writer_description_screen,
                                                    reader_description_screen};
  // Just the first three readers, those of descriptions, get a screen. It is set before their
  // listener and receives the monitor as its context.
  for (int i = 0; i < 3; ++i)
    if (DDS::DataReader::set_sample_screen(monitoring[i], screens[i], monitor) != DDS::RETCODE_OK)
      return fail(monitor, "Monitor Cannot set the screen of monitoring description datareaders");
  if (!set_listeners(monitoring, 3, &kDescriptionListener))
    return fail(monitor, "Monitor Cannot set listener on monitoring description datareaders");
  if (!set_listeners(monitoring + 3, 3, &kStatisticsListener))
    return fail(monitor, "Monitor Cannot set listener to monitoring statistics datareaders");
  return monitor;
}

void zomlet_monitor_destroy(Monitor* monitor) {
  if (monitor == nullptr) return;
  // Deletes the participant, its readers and their listeners; no callback
  // runs into the monitor after it returns.
  DDS::DomainParticipantFactory::shutdown();
  // The registry and the locks go only after the shutdown, since a callback in flight may still be
  // using them.
  registry_teardown(monitor);
  pthread_mutex_destroy(&monitor->description_lock);
  pthread_mutex_destroy(&monitor->statistics_lock);
  // The monitor came from calloc, so it is freed without a destructor; what its fields own must be
  // released before this.
  free(monitor);
}

void zomlet_monitor_shutdown() {
  // The exchange hands the pointer to one caller only, so a second shutdown gets null and does
  // nothing. Callbacks that ask from now on get null as well.
  Monitor* monitor = ZOMLET_MONITOR.exchange(nullptr, std::memory_order_acq_rel);
  if (monitor != nullptr) zomlet_monitor_destroy(monitor);
}

// Compares whole names, and name must not be null. "dds_DataWriterDescription" is at index 1 of
// DESCRIPTION_READER_NAMES and gives writer; looked up in STATISTICS_READER_NAMES it gives
// unknown.
MonitorTopic monitor_topic_from_name(const char* const names[3], const char* name) {
  static constexpr MonitorTopic kTopics[3] = {MonitorTopic::participant, MonitorTopic::writer, MonitorTopic::reader};
  for (int i = 0; i < 3; ++i)
    if (strcmp(names[i], name) == 0) return kTopics[i];
  return MonitorTopic::unknown;
}

// A later successful creation does not clear the message, so a non-null result does not mean that
// there is no monitor now.
const char* zomlet_monitor_failure() { return failure.load(); }
