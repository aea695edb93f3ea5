// Subscribers and publishers: creating and deleting them and their readers
// and writers.
#include <algorithm>
#include <new>

#include "middleware/dcps/builtin.h"
#include "middleware/dcps/entities.h"
#include "middleware/dcps/qos_copy.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/dcps/reader_setup.h"
#include "middleware/dcps/writer_setup.h"

namespace DDS::dcps {

// Returns null when the topic belongs to another participant or has no type, or when make_reader
// fails. The reader joins the subscriber's list only once it is fully made, so a failure leaves
// nothing to undo there.
ReaderImpl* create_reader(SubscriberImpl* s, TopicImpl* t, const DataReaderQos* qos,
                          const DataReaderListener* listener, StatusMask mask, const SampleSource* source,
                          const std::shared_ptr<EventWorker>& share_thread_of) {
  if (t->participant != s->participant || t->type == nullptr) return nullptr;
  DataReaderQos defaults{};
  if (qos == nullptr) {
    // The defaults are copied out under the lock so that it need not be held while Cyclone creates
    // the reader.
    std::lock_guard<std::mutex> lock(s->mutex);
    copy_out(&defaults, &s->default_reader_qos);
  }
  const DataReaderQos& effective = qos != nullptr ? *qos : defaults;
  dds_qos_t* q = dds_create_qos();
  to_dds(effective, q);
  // The time-based filter is enforced here, not by Cyclone.
  dds_qset_time_based_filter(q, 0);
  ReaderSpec spec;
  spec.subscriber = s;
  spec.topic = t;
  spec.source = source;
  spec.type = t->type;
  // Taken from the caller's record, not from q, where the filter has just been set to 0.
  spec.min_separation_ns = min_separation_of(effective);
  spec.listener = listener;
  spec.mask = mask;
  spec.share_thread_of = share_thread_of;
  // Readers of a builtin subscriber hang directly off the participant entity instead of a
  // subscriber entity.
  const dds_entity_t parent = s->builtin ? s->participant->participant : s->subscriber;
  // The lambda lets make_reader supply the listener at creation time. It captures q and parent by
  // reference, so it may run only during this call, and q is deleted only afterwards.
  ReaderImpl* r = make_reader(spec, [&](const dds_listener_t* l) { return dds_create_reader(parent, t->topic, q, l); });
  dds_delete_qos(q);
  // Runs on success and failure alike. If the caller passed a QoS, defaults is still the empty
  // record here.
  DataReaderQos::finalize(&defaults);
  if (r == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->readers.push_back(r);
  }
  // Called after the block above has dropped the subscriber's mutex, so the extensions are not
  // entered with it held.
  run_changed_extensions(s->participant, r);
  return r;
}

}  // namespace DDS::dcps

namespace DDS {

using dcps::impl;
using dcps::ParticipantImpl;
using dcps::PublisherImpl;
using dcps::ReaderImpl;
using dcps::SubscriberImpl;

namespace {

// Matches by address alone and does not look inside item, so a handle from another parent simply
// gives false. When two threads delete the same entity, only one finds it in the list and goes on
// to destroy it. The public handle and the stored pointer must share an address for the match to
// work.
template <typename T>
bool remove_from(std::mutex& m, std::vector<T*>& list, const void* item) {
  std::lock_guard<std::mutex> lock(m);
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

// Returns null for a null participant, a failed allocation or a Cyclone error. The listener struct
// is copied, and the mask is stored only when there is a listener.
Subscriber* DomainParticipant::create_subscriber(DomainParticipant* participant, const SubscriberQos* qos,
                                                 const SubscriberListener* listener, StatusMask mask) {
  if (participant == nullptr) return nullptr;
  ParticipantImpl* p = impl(participant);
  auto* s = new (std::nothrow) SubscriberImpl;
  if (s == nullptr) return nullptr;
  s->participant = p;
  if (listener != nullptr) {
    s->listener = *listener;
    s->mask = mask;
  }
  dcps::default_qos(&s->default_reader_qos);
  dds_qos_t* q = dds_create_qos();
  {
    // Held because the conversion may read the participant's default QoS; it is released before
    // Cyclone is called.
    std::lock_guard<std::mutex> lock(p->mutex);
    dcps::to_dds(qos != nullptr ? *qos : p->default_subscriber_qos, q);
  }
  s->subscriber = dds_create_subscriber(p->participant, q, nullptr);
  dds_delete_qos(q);
  // Cyclone reports failure as a negative handle. The default reader QoS already holds an
  // allocated representation list, so it is finalized before the object is deleted.
  if (s->subscriber < 0) {
    DataReaderQos::finalize(&s->default_reader_qos);
    delete s;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    p->subscribers.push_back(s);
  }
  dcps::run_changed_extensions(p, s);
  return s;
}

// Unlisting comes first and under the lock, so lookups through the participant's list cannot find
// a subscriber that is being torn down. One that is not in the list gives
// RETCODE_PRECONDITION_NOT_MET and is left alone.
ReturnCode_t DomainParticipant::delete_subscriber(DomainParticipant* participant, Subscriber* subscriber) {
  if (participant == nullptr || subscriber == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  if (!remove_from(p->mutex, p->subscribers, subscriber)) return RETCODE_PRECONDITION_NOT_MET;
  dcps::destroy_subscriber(impl(subscriber));
  // Null stands in for the entity argument because the deleted one no longer exists.
  dcps::run_changed_extensions(p, nullptr);
  return RETCODE_OK;
}

// Follows the same steps as create_subscriber, with the default QoS for writers in place of the
// one for readers.
Publisher* DomainParticipant::create_publisher(DomainParticipant* participant, const PublisherQos* qos,
                                               const PublisherListener* listener, StatusMask mask) {
  if (participant == nullptr) return nullptr;
  ParticipantImpl* p = impl(participant);
  auto* pub = new (std::nothrow) PublisherImpl;
  if (pub == nullptr) return nullptr;
  pub->participant = p;
  if (listener != nullptr) {
    pub->listener = *listener;
    pub->mask = mask;
  }
  dcps::default_qos(&pub->default_writer_qos);
  dds_qos_t* q = dds_create_qos();
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    dcps::to_dds(qos != nullptr ? *qos : p->default_publisher_qos, q);
  }
  pub->publisher = dds_create_publisher(p->participant, q, nullptr);
  dds_delete_qos(q);
  // As for subscribers, the default QoS is finalized by hand before the delete.
  if (pub->publisher < 0) {
    DataWriterQos::finalize(&pub->default_writer_qos);
    delete pub;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    p->publishers.push_back(pub);
  }
  dcps::run_changed_extensions(p, pub);
  return pub;
}

// The publisher leaves the list before it is destroyed, and the destruction runs without the
// participant's mutex.
ReturnCode_t DomainParticipant::delete_publisher(DomainParticipant* participant, Publisher* publisher) {
  if (participant == nullptr || publisher == nullptr) return RETCODE_BAD_PARAMETER;
  ParticipantImpl* p = impl(participant);
  if (!remove_from(p->mutex, p->publishers, publisher)) return RETCODE_PRECONDITION_NOT_MET;
  dcps::destroy_publisher(impl(publisher));
  dcps::run_changed_extensions(p, nullptr);
  return RETCODE_OK;
}

ReturnCode_t Subscriber::get_default_datareader_qos(Subscriber* subscriber, DataReaderQos* qos) {
  if (subscriber == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  SubscriberImpl* s = impl(subscriber);
  // Keeps the copy from overlapping with other code that holds this mutex.
  std::lock_guard<std::mutex> lock(s->mutex);
  return dcps::copy_out(qos, &s->default_reader_qos);
}

DataReader* Subscriber::create_datareader(Subscriber* subscriber, Topic* topic, const DataReaderQos* qos,
                                          const DataReaderListener* listener, StatusMask mask) {
  // Checked here because create_reader dereferences both pointers at once.
  if (subscriber == nullptr || topic == nullptr) return nullptr;
  return dcps::create_reader(impl(subscriber), impl(topic), qos, listener, mask, dcps::user_sample_source());
}

ReturnCode_t Subscriber::delete_datareader(Subscriber* subscriber, DataReader* reader) {
  if (subscriber == nullptr || reader == nullptr) return RETCODE_BAD_PARAMETER;
  SubscriberImpl* s = impl(subscriber);
  // Only a reader listed under this very subscriber is destroyed; one made by another subscriber
  // is refused.
  if (!remove_from(s->mutex, s->readers, reader)) return RETCODE_PRECONDITION_NOT_MET;
  dcps::destroy_reader(impl(reader));
  dcps::run_changed_extensions(s->participant, nullptr);
  return RETCODE_OK;
}

// Returns the first match in list order, so with duplicate names the reader added earliest wins.
// The result is not pinned: both locks are gone on return, and the caller must not use it after
// delete_datareader.
DataReader* Subscriber::lookup_datareader_by_name(Subscriber* subscriber, const char* name) {
  if (subscriber == nullptr || name == nullptr) return nullptr;
  SubscriberImpl* s = impl(subscriber);
  std::lock_guard<std::mutex> lock(s->mutex);
  for (ReaderImpl* r : s->readers) {
    // Taken while the subscriber's mutex is held, so code that needs both must lock the subscriber
    // first to avoid a deadlock.
    std::lock_guard<std::mutex> rlock(r->mutex);
    if (r->name == name) return r;
  }
  return nullptr;
}

ReturnCode_t Publisher::get_default_datawriter_qos(Publisher* publisher, DataWriterQos* qos) {
  if (publisher == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  PublisherImpl* p = impl(publisher);
  std::lock_guard<std::mutex> lock(p->mutex);
  return dcps::copy_out(qos, &p->default_writer_qos);
}

DataWriter* Publisher::create_datawriter(Publisher* publisher, Topic* topic, const DataWriterQos* qos,
                                         const DataWriterListener* listener, StatusMask mask) {
  // create_writer itself rejects a null publisher or topic.
  return dcps::create_writer(impl(publisher), impl(topic), qos, listener, mask, false);
}

ReturnCode_t Publisher::delete_datawriter(Publisher* publisher, DataWriter* writer) {
  if (publisher == nullptr || writer == nullptr) return RETCODE_BAD_PARAMETER;
  PublisherImpl* p = impl(publisher);
  // As with readers, the writer is unlisted under the lock and destroyed after it is released.
  if (!remove_from(p->mutex, p->writers, writer)) return RETCODE_PRECONDITION_NOT_MET;
  dcps::destroy_writer(impl(writer));
  dcps::run_changed_extensions(p->participant, nullptr);
  return RETCODE_OK;
}

}  // namespace DDS

namespace DDS::dcps {

// Returns null under the same topic conditions as create_reader, and for a null publisher or
// topic. It converts the default QoS straight into q under the lock, so no intermediate copy has
// to be finalized.
WriterImpl* create_writer(PublisherImpl* p, TopicImpl* t, const DataWriterQos* qos, const DataWriterListener* listener,
                          StatusMask mask, bool batched) {
  if (p == nullptr || t == nullptr || t->participant != p->participant || t->type == nullptr) return nullptr;
  dds_qos_t* q = dds_create_qos();
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    to_dds(qos != nullptr ? *qos : p->default_writer_qos, q);
  }
  WriterImpl* w = make_writer(p, t, q, listener, mask, batched);
  dds_delete_qos(q);
  if (w == nullptr) return nullptr;
  {
    // The lock is taken afresh instead of being held across make_writer, so creation does not
    // block other users of the publisher.
    std::lock_guard<std::mutex> lock(p->mutex);
    p->writers.push_back(w);
  }
  run_changed_extensions(p->participant, w);
  return w;
}

}  // namespace DDS::dcps
