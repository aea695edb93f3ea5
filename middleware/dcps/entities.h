// The middleware's entity records behind the opaque DCPS pointers.
//
// Each public class (DomainParticipant, Subscriber, ...) is the base of one
// record here that holds the Cyclone handle and what our layer adds on top:
// names, listeners and their worker threads, registered types, the time-based
// filter. Children are owned by their parent's lists; every list is guarded
// by its owner's mutex, which is never held while a worker is stopped or a
// Cyclone entity is deleted.
#pragma once
#include <dds/dds.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "middleware/dcps.h"
#include "middleware/dcps/event_worker.h"

namespace DDS::dcps {

struct SampleSource;
struct TypeSupportHandle;

// Reaches the private state of Entity.
struct EntityAccess {
  static void set_handle(Entity* e, const InstanceHandle_t& h) { e->handle_ = h; }
  static const InstanceHandle_t& handle(const Entity* e) { return e->handle_; }
  static std::atomic<void*>& context(Entity* e, int32_t slot) { return e->contexts_[slot]; }
  static const std::atomic<void*>& context(const Entity* e, int32_t slot) { return e->contexts_[slot]; }
};

struct ParticipantImpl;
struct SubscriberImpl;
struct PublisherImpl;

struct TopicImpl final : Topic {
  ParticipantImpl* participant = nullptr;
  dds_entity_t topic = 0;
  std::string name;
  std::string type_name;
  std::shared_ptr<TypeSupportHandle> type;  // null for Cyclone's built-in topics
  TopicListener listener{};
  StatusMask mask = 0;
  std::shared_ptr<EventWorker> worker;
};

// Statuses raised by Cyclone, kept until the worker delivers them.
struct ReaderStatuses {
  RequestedDeadlineMissedStatus deadline{};
  RequestedIncompatibleQosStatus incompatible{};
  SampleRejectedStatus rejected{};
  LivelinessChangedStatus liveliness{};
  SubscriptionMatchedStatus matched{};
  SampleLostStatus lost{};
};

// An instance's 16-octet key (its handle's value), in the order of its octets.
using InstanceKey = std::array<uint8_t, 16>;
inline InstanceKey instance_key_of(const uint8_t key[16]) {
  InstanceKey k;
  std::memcpy(k.data(), key, k.size());
  return k;
}

struct ReaderImpl final : DataReader {
  SubscriberImpl* subscriber = nullptr;
  TopicImpl* topic = nullptr;  // null for the built-in readers
  dds_entity_t reader = 0;
  dds_entity_t unread_condition = 0;  // triggers while a sample is NOT_READ
  const SampleSource* source = nullptr;
  std::shared_ptr<TypeSupportHandle> type;  // null for the built-in readers

  std::mutex mutex;  // guards the members below
  std::string name;
  DataReaderListener listener{};
  StatusMask mask = 0;
  ReaderStatuses statuses;
  int64_t min_separation_ns = 0;
  DataReader::SampleScreen screen = nullptr;  // with its context, set_sample_screen's
  void* screen_context = nullptr;
  std::unordered_map<std::string, int64_t> last_delivery;  // instance handle -> source time
  std::map<uint64_t, InstanceHandle_t> publication_keys;  // Cyclone handle -> key
  std::map<InstanceKey, dds_instance_handle_t> instances;  // our handle -> Cyclone's
  std::unordered_set<dds_instance_handle_t> instance_handles;           // Cyclone's handles met so far
  // Cyclone shows an instance in the NEW view until a read or take returns
  // it, and again once it comes back to life, so an alive sample of
  // NOT_NEW view is of an instance noted already (a take forgets only
  // instances that are not alive), and need not be looked up. Set
  // once a sample left the NEW view without being noted (taken one at a
  // time, dropped undecoded, refused beyond the instances remembered):
  // every sample's instance is looked up from then on.
  bool views_unnoted = false;
  // False for a reader whose instances nobody asks for by handle (the
  // monitoring feature's readers, one instance per entity of a domain;
  // DataReader::set_instance_notes): its takes note none, so that it holds
  // nothing per instance beyond Cyclone's own. lookup_instance still notes
  // the instance it finds. Set before the reader is first taken from, and
  // read by takes without the mutex.
  bool notes_instances = true;
  std::vector<ReadCondition*> conditions;
  uint64_t consumed = 0;  // samples taken or read so far (progress of a callback)
  // Samples with data (and their serialized octets) the application has
  // read or taken for the first time; kept for the monitoring feature.
  bool counted = false;  // received_* kept (the monitoring feature publishes)
  std::atomic<uint64_t> received_samples{0};
  std::atomic<uint64_t> received_bytes{0};

  std::shared_ptr<EventWorker> worker;
};

struct WriterStatuses {
  OfferedDeadlineMissedStatus deadline{};
  OfferedIncompatibleQosStatus incompatible{};
  LivelinessLostStatus liveliness{};
  PublicationMatchedStatus matched{};
};

struct WriterImpl final : DataWriter {
  PublisherImpl* publisher = nullptr;
  TopicImpl* topic = nullptr;
  dds_entity_t writer = 0;
  std::shared_ptr<TypeSupportHandle> type;

  std::mutex mutex;
  std::string name;
  DataWriterListener listener{};
  StatusMask mask = 0;
  WriterStatuses statuses;
  std::map<std::string, dds_instance_handle_t> instances;
  std::shared_ptr<EventWorker> worker;
  // Samples written and their serialized octets; kept for the monitoring
  // feature when it publishes (counted).
  bool counted = false;
  std::atomic<uint64_t> sent_samples{0};
  std::atomic<uint64_t> sent_bytes{0};
};

struct SubscriberImpl final : Subscriber {
  ParticipantImpl* participant = nullptr;
  dds_entity_t subscriber = 0;  // 0 for the built-in subscriber (readers hang off the participant)
  bool builtin = false;
  SubscriberListener listener{};
  StatusMask mask = 0;
  std::mutex mutex;
  std::vector<ReaderImpl*> readers;
  DataReaderQos default_reader_qos{};
};

struct PublisherImpl final : Publisher {
  ParticipantImpl* participant = nullptr;
  dds_entity_t publisher = 0;
  PublisherListener listener{};
  StatusMask mask = 0;
  std::mutex mutex;
  std::vector<WriterImpl*> writers;
  DataWriterQos default_writer_qos{};
};

struct ParticipantImpl final : DomainParticipant {
  dds_entity_t participant = 0;
  DomainId_t domain_id = 0;
  DomainParticipantListener listener{};
  StatusMask mask = 0;

  std::mutex mutex;  // guards everything below
  std::string name;
  SubscriberImpl* builtin_subscriber = nullptr;
  std::vector<SubscriberImpl*> subscribers;
  std::vector<PublisherImpl*> publishers;
  std::vector<TopicImpl*> topics;
  std::map<std::string, std::shared_ptr<TypeSupportHandle>> types;  // by registered type name
  SubscriberQos default_subscriber_qos{};
  PublisherQos default_publisher_qos{};
  TopicQos default_topic_qos{};
};

inline ParticipantImpl* impl(DomainParticipant* p) { return static_cast<ParticipantImpl*>(p); }
inline const ParticipantImpl* impl(const DomainParticipant* p) { return static_cast<const ParticipantImpl*>(p); }
inline SubscriberImpl* impl(Subscriber* s) { return static_cast<SubscriberImpl*>(s); }
inline PublisherImpl* impl(Publisher* p) { return static_cast<PublisherImpl*>(p); }
inline TopicImpl* impl(Topic* t) { return static_cast<TopicImpl*>(t); }
inline const TopicImpl* impl(const Topic* t) { return static_cast<const TopicImpl*>(t); }
inline ReaderImpl* impl(DataReader* r) { return static_cast<ReaderImpl*>(r); }
inline WriterImpl* impl(DataWriter* w) { return static_cast<WriterImpl*>(w); }
inline const WriterImpl* impl(const DataWriter* w) { return static_cast<const WriterImpl*>(w); }

// Maps a Cyclone return code to ours.
ReturnCode_t from_dds(dds_return_t rc);

// Deleting children (lifecycle.cpp): each stops the entity's worker (waiting
// for a callback in flight unless called from inside it), deletes the Cyclone
// entity and releases the record.
void destroy_reader(ReaderImpl* reader);
void destroy_writer(WriterImpl* writer);
void destroy_topic(TopicImpl* topic);
void destroy_subscriber(SubscriberImpl* subscriber);
void destroy_publisher(PublisherImpl* publisher);
void destroy_participant(ParticipantImpl* participant);

}  // namespace DDS::dcps
