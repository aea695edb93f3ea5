// The monitor's inner operations behind its listener callbacks, shared by
// the lifecycle, the two intake files and the module's tests. Not for other
// modules.
#pragma once
#include "middleware/type_support.h"
#include "monitor/registry.h"

// Entity names of the built-in subscriber's readers, in wiring order.
extern const char* const DISCOVERY_READER_NAMES[3];    // participant, publications, subscriptions
extern const char* const DESCRIPTION_READER_NAMES[3];  // participant, writer, reader
extern const char* const STATISTICS_READER_NAMES[3];   // participant, writer, reader

// Which of three readers a name designates.
enum class MonitorTopic { participant, writer, reader, unknown };
MonitorTopic monitor_topic_from_name(const char* const names[3], const char* name);

// Monitor for a discovery callback: waits while a creation is in progress and
// then gives its outcome; null when there is no monitor. Never creates one.
Monitor* monitor_for_callback();

// True when a discovered topic name is one of the middleware's monitoring
// topics (its first 19 characters are "ovrendds/monitoring").
bool discovery_topic_is_monitoring(const char* topic_name);
// Registry work of one discovery sample for key: creates the record of a
// participant, writer or reader key when absent and sets its `alive`; a
// participant that is not alive also marks its described writers and
// readers not alive. Other kinds change nothing. With partition and
// presentation (a valid writer or reader sample's group QoS), the record's
// group QoS becomes a copy of them (bounded as the sample is: 64 names of 255
// characters; when memory cannot be had, the previous names stay). With
// identity (a valid participant sample's), the participant's identity
// becomes a copy of it. A description that came before the discovery is
// stored on the record. Takes description_lock.
void discovery_apply(Monitor* monitor, const DDS::EntityKey_t* key, bool alive,
                     const DDS::PartitionQosPolicy* partition = nullptr,
                     const DDS::PresentationQosPolicy* presentation = nullptr,
                     const DDS::ParticipantIdentity* identity = nullptr);

// Handle one deep copy of a valid monitoring sample, which they take over:
// a description is stored on its record (the previous one released) or
// released when it cannot be; a statistics sample is copied into its
// record's own, if there is a record, and released. A sample of an unknown
// topic is released through reader_support. Take the monitor's locks.
void description_store(Monitor* monitor, MonitorTopic topic, void* copy, DDS::TypeSupport* reader_support,
                       const char* reader_name);
void statistics_store(Monitor* monitor, MonitorTopic topic, void* copy, DDS::TypeSupport* reader_support,
                      const char* reader_name);
// Whether a description reader's serialized sample must be decoded: false
// when its octets are those of the description its record already holds (a
// re-send), which is then logged as stored. Takes description_lock. The
// three screens are the readers' (DDS::DataReader::set_sample_screen,
// context the monitor), in DESCRIPTION_READER_NAMES order.
bool description_screen(Monitor* monitor, MonitorTopic topic, const uint8_t* payload, size_t size);
bool participant_description_screen(const uint8_t* payload, size_t size, void* monitor);
bool writer_description_screen(const uint8_t* payload, size_t size, void* monitor);
bool reader_description_screen(const uint8_t* payload, size_t size, void* monitor);
// With description_lock held, after discovery made or revived key's record:
// stores the description held for key since before its discovery, if any.
void description_claim_early_locked(Monitor* monitor, const DDS::EntityKey_t* key);
// Copies count valid statistics samples (they stay the caller's) onto their
// records, under one hold of description_lock and statistics_lock for them
// all; a sample of an entity the registry does not know is left out.
void statistics_store_batch(Monitor* monitor, MonitorTopic topic, const void* const* samples, int32_t count,
                            const char* reader_name);
