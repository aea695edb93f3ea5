// Making a reader record around a Cyclone reader, shared by user and
// built-in readers.
#pragma once
#include <functional>
#include <memory>

#include "middleware/dcps/entities.h"
#include "middleware/dcps/sample_source.h"

namespace DDS::dcps {

struct ReaderSpec {
  SubscriberImpl* subscriber = nullptr;
  TopicImpl* topic = nullptr;
  const SampleSource* source = nullptr;
  std::shared_ptr<TypeSupportHandle> type;
  std::string name;
  int64_t min_separation_ns = 0;
  const DataReaderListener* listener = nullptr;
  StatusMask mask = 0;
  // A worker whose thread the reader's listeners share (null: a thread of
  // their own; event_worker.h).
  std::shared_ptr<EventWorker> share_thread_of;
};

// Builds the record, then calls create with the Cyclone listener that feeds
// the record's worker; null (and nothing left behind) when create fails.
ReaderImpl* make_reader(const ReaderSpec& spec, const std::function<dds_entity_t(const dds_listener_t*)>& create);

// A reader of a topic of our types in s, its samples from source (the
// user sample source, or one that adds samples of its own); qos null: the
// subscriber's default; share_thread_of as in ReaderSpec. Added to s's
// readers; null when Cyclone refuses it.
ReaderImpl* create_reader(SubscriberImpl* s, TopicImpl* t, const DataReaderQos* qos,
                          const DataReaderListener* listener, StatusMask mask, const SampleSource* source,
                          const std::shared_ptr<EventWorker>& share_thread_of = nullptr);

// Whether any listener (the reader's, its subscriber's or its participant's)
// has a callback for the statuses of its mask.
bool any_listener(const ReaderImpl* reader);

// The delay a reader's time-based filter gives, from its QoS.
int64_t min_separation_of(const DataReaderQos& qos);

}  // namespace DDS::dcps
