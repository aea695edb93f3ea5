// DCPS entities of the ovrendds middleware, on Eclipse Cyclone DDS.
//
// The API is a set of classes with static operations on opaque entity
// pointers, in namespace DDS. QoS records are the DDS records of the
// monitoring types (types/monitoring_types.h), with OMG values; their
// copy/finalize operations are defined here. No exception leaves an
// operation. Every listener callback runs on a thread owned by the
// middleware, never inside a call into the middleware.
#pragma once
#include <atomic>
#include <cstdint>

#include "middleware/dds_basic.h"
#include "middleware/type_support.h"
#include "types/monitoring_types.h"

namespace DDS {

extern const Duration_t DURATION_INFINITE;  // {0x7fffffff, 0xffffffff}
extern const Duration_t DURATION_ZERO;

class Entity;
class DomainParticipantFactory;
class DomainParticipant;
class Publisher;
class Subscriber;
class Topic;
class DataWriter;
class DataReader;
class ReadCondition;
namespace dcps { struct EntityAccess; }

// ---- statuses (OMG) ----
struct InconsistentTopicStatus { int32_t total_count; int32_t total_count_change; };
struct LivelinessLostStatus { int32_t total_count; int32_t total_count_change; };
struct OfferedDeadlineMissedStatus { int32_t total_count; int32_t total_count_change; InstanceHandle_t last_instance_handle; };
struct RequestedDeadlineMissedStatus { int32_t total_count; int32_t total_count_change; InstanceHandle_t last_instance_handle; };
struct OfferedIncompatibleQosStatus { int32_t total_count; int32_t total_count_change; QosPolicyId_t last_policy_id; };
struct RequestedIncompatibleQosStatus { int32_t total_count; int32_t total_count_change; QosPolicyId_t last_policy_id; };
struct SampleLostStatus { int32_t total_count; int32_t total_count_change; };
struct SampleRejectedStatus { int32_t total_count; int32_t total_count_change; SampleRejectedStatusKind last_reason; InstanceHandle_t last_instance_handle; };
struct LivelinessChangedStatus { int32_t alive_count; int32_t not_alive_count; int32_t alive_count_change; int32_t not_alive_count_change; InstanceHandle_t last_publication_handle; };
struct PublicationMatchedStatus { int32_t total_count; int32_t total_count_change; int32_t current_count; int32_t current_count_change; InstanceHandle_t last_subscription_handle; };
struct SubscriptionMatchedStatus { int32_t total_count; int32_t total_count_change; int32_t current_count; int32_t current_count_change; InstanceHandle_t last_publication_handle; };

// ---- listeners: plain function tables, OMG order; a null entry is no callback ----
struct DataReaderListener {
  void (*on_requested_deadline_missed)(DataReader* reader, const RequestedDeadlineMissedStatus* status);
  void (*on_requested_incompatible_qos)(DataReader* reader, const RequestedIncompatibleQosStatus* status);
  void (*on_sample_rejected)(DataReader* reader, const SampleRejectedStatus* status);
  void (*on_liveliness_changed)(DataReader* reader, const LivelinessChangedStatus* status);
  void (*on_data_available)(DataReader* reader);
  void (*on_subscription_matched)(DataReader* reader, const SubscriptionMatchedStatus* status);
  void (*on_sample_lost)(DataReader* reader, const SampleLostStatus* status);
};
struct DataWriterListener {
  void (*on_offered_deadline_missed)(DataWriter* writer, const OfferedDeadlineMissedStatus* status);
  void (*on_offered_incompatible_qos)(DataWriter* writer, const OfferedIncompatibleQosStatus* status);
  void (*on_liveliness_lost)(DataWriter* writer, const LivelinessLostStatus* status);
  void (*on_publication_matched)(DataWriter* writer, const PublicationMatchedStatus* status);
};
struct TopicListener { void (*on_inconsistent_topic)(Topic* topic, const InconsistentTopicStatus* status); };
struct SubscriberListener { DataReaderListener reader; void (*on_data_on_readers)(Subscriber* subscriber); };
struct PublisherListener { DataWriterListener writer; };
struct DomainParticipantListener { TopicListener topic; PublisherListener publisher; SubscriberListener subscriber; };

// ---- samples taken from a reader ----
struct SampleInfo {
  SampleStateKind sample_state;
  ViewStateKind view_state;
  InstanceStateKind instance_state;
  Time_t source_timestamp;
  InstanceHandle_t instance_handle;
  InstanceHandle_t publication_handle;
  int32_t disposed_generation_count;
  int32_t no_writers_generation_count;
  int32_t sample_rank;
  int32_t generation_rank;
  int32_t absolute_generation_rank;
  bool valid_data;
};

// A sequence of loaned sample pointers; get() is null for a sample without data.
class DataSeq {
 public:
  static DataSeq* create(int32_t capacity);
  static void destroy(DataSeq* seq);
  static int32_t length(const DataSeq* seq);
  static void* get(const DataSeq* seq, int32_t index);
};
class SampleInfoSeq {
 public:
  static SampleInfoSeq* create(int32_t capacity);
  static void destroy(SampleInfoSeq* seq);
  static int32_t length(const SampleInfoSeq* seq);
  static const SampleInfo* get(const SampleInfoSeq* seq, int32_t index);
};
// Samples of a dynamic type, in the layout of the reader's TypeMeta.
class DynamicDataSeq {
 public:
  static DynamicDataSeq* create(int32_t capacity);
  static void destroy(DynamicDataSeq* seq);
  static int32_t length(const DynamicDataSeq* seq);
  static void* get(const DynamicDataSeq* seq, int32_t index);
};

// ---- built-in topic samples (what the three discovery readers deliver) ----
// What a participant announces about itself beside its QoS: its entity name
// (the ENTITY_NAME policy) and where it runs (Cyclone's "__Hostname",
// "__Pid", "__ProcessName" and "__NetworkAddresses" properties; for a peer
// without the first two, Fast DDS's "fastdds.physical_data.host" without its
// ":<host id>" ending and "fastdds.physical_data.process"). Network
// input, kept as it came but bounded: each text cut to fit its array (at a
// character boundary when it is UTF-8) and terminated, empty when not
// announced; it is not checked for UTF-8, so readers escape it for display.
// process_id is 0 when not announced or not a decimal number that fits.
// vendor_id is the key's first two octets, which Cyclone and Fast DDS fill
// with their DDSI vendor id.
struct ParticipantIdentity {
  char entity_name[256];
  char host_name[256];
  char process_name[256];
  char network_addresses[512];
  uint32_t process_id;
  uint8_t vendor_id[2];
};
struct ParticipantBuiltinTopicData {
  EntityKey_t key;
  UserDataQosPolicy user_data;
  ParticipantIdentity identity;
};
// An endpoint's sample carries, after the endpoint's own QoS, the group QoS
// DDS announces with it (its publisher's or subscriber's): the partition
// names, at most 64 of at most 255 characters each (more names, or longer
// ones, are cut; no names is the default partition ""), and the
// presentation. The sample owns them; they are released with it.
struct PublicationBuiltinTopicData {
  EntityKey_t key;
  EntityKey_t participant_key;
  char* topic_name;
  char* type_name;
  DataWriterQos qos;
  PartitionQosPolicy partition;
  PresentationQosPolicy presentation;
};
struct SubscriptionBuiltinTopicData {
  EntityKey_t key;
  EntityKey_t participant_key;
  char* topic_name;
  char* type_name;
  DataReaderQos qos;
  PartitionQosPolicy partition;
  PresentationQosPolicy presentation;
};

// ---- QoS operations ----
// The QoS records (DomainParticipantQos, TopicQos, PublisherQos,
// SubscriberQos, DataWriterQos, DataReaderQos) come from
// types/monitoring_types.h and declare two static operations each, defined by
// this middleware: X::copy(X* dst, const X* src), a deep copy into dst whose
// previous contents are released, and X::finalize(X* qos), which releases what
// the record owns, not the record itself. Both return a ReturnCode_t.

// ---- entities ----
class Entity {
 public:
  // Slot 0 .. 3; true on success.
  static bool set_context(Entity* entity, int32_t slot, void* context);
  static void* get_context(const Entity* entity, int32_t slot);
  static InstanceHandle_t get_instance_handle(const Entity* entity);

 protected:
  Entity() = default;
  ~Entity() = default;

 private:
  friend struct dcps::EntityAccess;
  std::atomic<void*> contexts_[4] = {};
  InstanceHandle_t handle_ = HANDLE_NIL;  // the entity key for participants, writers and readers
};

class DomainParticipantFactory {
 public:
  static DomainParticipantFactory* get_instance();
  static ReturnCode_t get_default_participant_qos(DomainParticipantFactory* factory, DomainParticipantQos* qos);
  static DomainParticipant* create_participant(DomainParticipantFactory* factory, DomainId_t domain_id,
                                               const DomainParticipantQos* qos,
                                               const DomainParticipantListener* listener, StatusMask mask);
  static ReturnCode_t delete_participant(DomainParticipantFactory* factory, DomainParticipant* participant);
  static DomainParticipant* lookup_participant_by_name(DomainParticipantFactory* factory, const char* name);
  // Deletes every entity of the process; waits for callbacks in flight
  // (except the calling one). Safe to call any number of times.
  static ReturnCode_t shutdown();

 private:
  DomainParticipantFactory() = default;
};

class DomainParticipant : public Entity {
 public:
  static ReturnCode_t set_name(DomainParticipant* participant, const char* name);
  static const char* get_name(const DomainParticipant* participant);
  static DomainId_t get_domain_id(const DomainParticipant* participant);
  static Subscriber* get_builtin_subscriber(DomainParticipant* participant);

  static ReturnCode_t get_default_subscriber_qos(DomainParticipant* participant, SubscriberQos* qos);
  static Subscriber* create_subscriber(DomainParticipant* participant, const SubscriberQos* qos,
                                       const SubscriberListener* listener, StatusMask mask);
  static ReturnCode_t delete_subscriber(DomainParticipant* participant, Subscriber* subscriber);

  static ReturnCode_t get_default_publisher_qos(DomainParticipant* participant, PublisherQos* qos);
  static Publisher* create_publisher(DomainParticipant* participant, const PublisherQos* qos,
                                     const PublisherListener* listener, StatusMask mask);
  static ReturnCode_t delete_publisher(DomainParticipant* participant, Publisher* publisher);

  static ReturnCode_t get_default_topic_qos(DomainParticipant* participant, TopicQos* qos);
  // A repeated call with the same name and type name gives the existing topic.
  static Topic* create_topic(DomainParticipant* participant, const char* topic_name, const char* type_name,
                             const TopicQos* qos, const TopicListener* listener, StatusMask mask);
  static ReturnCode_t delete_topic(DomainParticipant* participant, Topic* topic);
};

class Topic : public Entity {
 public:
  static const char* get_name(const Topic* topic);
  static const char* get_type_name(const Topic* topic);
};

class Publisher : public Entity {
 public:
  static ReturnCode_t get_default_datawriter_qos(Publisher* publisher, DataWriterQos* qos);
  static DataWriter* create_datawriter(Publisher* publisher, Topic* topic, const DataWriterQos* qos,
                                       const DataWriterListener* listener, StatusMask mask);
  static ReturnCode_t delete_datawriter(Publisher* publisher, DataWriter* writer);
};

class Subscriber : public Entity {
 public:
  static ReturnCode_t get_default_datareader_qos(Subscriber* subscriber, DataReaderQos* qos);
  static DataReader* create_datareader(Subscriber* subscriber, Topic* topic, const DataReaderQos* qos,
                                       const DataReaderListener* listener, StatusMask mask);
  // Stops the reader's callbacks and waits for one in flight, unless called
  // from inside that callback.
  static ReturnCode_t delete_datareader(Subscriber* subscriber, DataReader* reader);
  // Null when there is no reader of that name.
  static DataReader* lookup_datareader_by_name(Subscriber* subscriber, const char* name);
};

class DataWriter : public Entity {
 public:
  static ReturnCode_t get_qos(DataWriter* writer, DataWriterQos* qos);
  static ReturnCode_t set_qos(DataWriter* writer, const DataWriterQos* qos);
  static TypeSupport* get_type_support(DataWriter* writer);
  static const char* get_name(const DataWriter* writer);
  static ReturnCode_t set_name(DataWriter* writer, const char* name);

  static InstanceHandle_t register_instance(DataWriter* writer, const void* instance);
  static InstanceHandle_t register_instance_w_timestamp(DataWriter* writer, const void* instance,
                                                        const Time_t* timestamp);
  static ReturnCode_t unregister_instance(DataWriter* writer, const void* instance, const InstanceHandle_t* handle);
  static ReturnCode_t unregister_instance_w_timestamp(DataWriter* writer, const void* instance,
                                                      const InstanceHandle_t* handle, const Time_t* timestamp);
  static ReturnCode_t write(DataWriter* writer, const void* data, const InstanceHandle_t* handle);
  static ReturnCode_t write_w_timestamp(DataWriter* writer, const void* data, const InstanceHandle_t* handle,
                                        const Time_t* timestamp);
  static ReturnCode_t dispose(DataWriter* writer, const void* data, const InstanceHandle_t* handle);
  static ReturnCode_t dispose_w_timestamp(DataWriter* writer, const void* data, const InstanceHandle_t* handle,
                                          const Time_t* timestamp);
  static ReturnCode_t get_key_value(DataWriter* writer, void* key_holder, const InstanceHandle_t* handle);
  static InstanceHandle_t lookup_instance(DataWriter* writer, const void* instance);

  static ReturnCode_t get_offered_incompatible_qos_status(DataWriter* writer, OfferedIncompatibleQosStatus* status);
  static ReturnCode_t get_publication_matched_status(DataWriter* writer, PublicationMatchedStatus* status);
  static ReturnCode_t get_liveliness_lost_status(DataWriter* writer, LivelinessLostStatus* status);
  static ReturnCode_t get_offered_deadline_missed_status(DataWriter* writer, OfferedDeadlineMissedStatus* status);
};

class DataReader : public Entity {
 public:
  static ReturnCode_t set_listener(DataReader* reader, const DataReaderListener* listener, StatusMask mask);
  static ReturnCode_t get_qos(DataReader* reader, DataReaderQos* qos);
  static ReturnCode_t set_qos(DataReader* reader, const DataReaderQos* qos);
  static TypeSupport* get_type_support(DataReader* reader);
  // Copies the name into buffer (at most size - 1 characters).
  static ReturnCode_t get_name(DataReader* reader, char* buffer, int32_t size);
  static ReturnCode_t set_name(DataReader* reader, const char* name);
  // Data-available callbacks at most once per `window`, in whole
  // milliseconds up to a minute (under a millisecond: a callback per
  // arrival, the default): an arrival a window or more after the last
  // callback is delivered at once, one sooner waits until a window after it,
  // together with all that came meanwhile. Another status delivered
  // meanwhile takes the waiting data with it; arrivals during a callback are
  // delivered right after it. For a listener that only needs the latest
  // data, at a rate a person can follow.
  static ReturnCode_t set_listener_pacing(DataReader* reader, const Duration_t* window);
  // Shows each arriving sample's serialized payload (the 4-octet
  // encapsulation header, then the body) to screen before it is decoded, on
  // the thread that takes it; a sample it returns false for is taken and
  // dropped undecoded. For an application that can tell from the octets
  // alone that a sample changes nothing. Null removes the screen.
  using SampleScreen = bool (*)(const uint8_t* payload, size_t size, void* context);
  static ReturnCode_t set_sample_screen(DataReader* reader, SampleScreen screen, void* context);
  // Whether takes remember the instances of the samples they return, so
  // that a sample's instance handle names its instance later (read_instance,
  // take_next_instance, get_key_value). On by default; an application that
  // never asks for an instance by such a handle turns it off before its
  // first take, and the reader then holds nothing per instance beyond
  // Cyclone's own. lookup_instance notes the instance it finds either way.
  static ReturnCode_t set_instance_notes(DataReader* reader, bool noted);

  static ReturnCode_t read(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                           SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t take(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                           SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t read_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                       ReadCondition* condition);
  static ReturnCode_t take_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                       ReadCondition* condition);
  static ReturnCode_t read_next_sample(DataReader* reader, void* data, SampleInfo* info);
  static ReturnCode_t take_next_sample(DataReader* reader, void* data, SampleInfo* info);
  static ReturnCode_t read_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                    const InstanceHandle_t* handle, SampleStateMask sample_states,
                                    ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t take_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                    const InstanceHandle_t* handle, SampleStateMask sample_states,
                                    ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t read_next_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                         const InstanceHandle_t* previous, SampleStateMask sample_states,
                                         ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t take_next_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                         const InstanceHandle_t* previous, SampleStateMask sample_states,
                                         ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t read_next_instance_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                                     int32_t max_samples, const InstanceHandle_t* previous,
                                                     ReadCondition* condition);
  static ReturnCode_t take_next_instance_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                                     int32_t max_samples, const InstanceHandle_t* previous,
                                                     ReadCondition* condition);
  static ReturnCode_t return_loan(DataReader* reader, DataSeq* data, SampleInfoSeq* infos);
  static ReturnCode_t get_key_value(DataReader* reader, void* key_holder, const InstanceHandle_t* handle);
  static InstanceHandle_t lookup_instance(DataReader* reader, const void* instance);

  static ReadCondition* create_readcondition(DataReader* reader, SampleStateMask sample_states,
                                             ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t delete_readcondition(DataReader* reader, ReadCondition* condition);

  static ReturnCode_t get_requested_incompatible_qos_status(DataReader* reader, RequestedIncompatibleQosStatus* status);
  static ReturnCode_t get_subscription_matched_status(DataReader* reader, SubscriptionMatchedStatus* status);
  static ReturnCode_t get_liveliness_changed_status(DataReader* reader, LivelinessChangedStatus* status);
  static ReturnCode_t get_requested_deadline_missed_status(DataReader* reader, RequestedDeadlineMissedStatus* status);
  static ReturnCode_t get_sample_lost_status(DataReader* reader, SampleLostStatus* status);
  static ReturnCode_t get_sample_rejected_status(DataReader* reader, SampleRejectedStatus* status);
};

// Dynamic-type readers: the same reader, taking into a DynamicDataSeq.
class DynamicDataReader {
 public:
  static ReturnCode_t take(DataReader* reader, DynamicDataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                           SampleStateMask sample_states, ViewStateMask view_states, InstanceStateMask instance_states);
  static ReturnCode_t return_loan(DataReader* reader, DynamicDataSeq* data, SampleInfoSeq* infos);
};

}  // namespace DDS
