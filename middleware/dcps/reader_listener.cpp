// Reader records and their listeners: Cyclone's listener only records the
// status and wakes the reader's worker, which calls the application.
#include <new>

#include "middleware/dcps/config.h"
#include "middleware/dcps/keys.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/dcps/reader_setup.h"
#include "middleware/dcps/sample_source.h"

namespace DDS::dcps {

namespace {

// A callback that took nothing while samples remain is retried after this,
// so that it is not spun on, yet no sample waits for the next arrival.
constexpr int RETRY_WITHOUT_PROGRESS_MS = 20;

// Creates reader records and carries Cyclone's events to application listeners. Cyclone's
// callbacks store the status under the reader's mutex and raise a bit on its worker; the worker
// later calls deliver, which copies the listener and statuses and makes the calls without holding
// the mutex. Each status goes to the nearest listener that wants it: reader, subscriber, then
// participant. In make_reader the worker must exist before the Cyclone reader, whose listener uses
// it, and is started only after the unread condition has been made, as deliver needs that
// condition.
ReaderImpl* reader_of(void* arg) { return static_cast<ReaderImpl*>(arg); }

// The worker may be absent, in which case the event is dropped here.
void raise(ReaderImpl* r, StatusKind bit) {
  if (r->worker != nullptr) r->worker->raise(bit);
}

void on_data_available(dds_entity_t, void* arg) { raise(reader_of(arg), DATA_AVAILABLE_STATUS); }

// The pattern of all the status callbacks: store first, then raise, so that the worker finds the
// new values when the bit wakes it. The lock ends before the raise, so the mutex is not held while
// calling into the worker.
void on_requested_deadline_missed(dds_entity_t, const dds_requested_deadline_missed_status_t s, void* arg) {
  ReaderImpl* r = reader_of(arg);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->statuses.deadline = {static_cast<int32_t>(s.total_count), s.total_count_change, HANDLE_NIL};
  }
  raise(r, REQUESTED_DEADLINE_MISSED_STATUS);
}
void on_requested_incompatible_qos(dds_entity_t, const dds_requested_incompatible_qos_status_t s, void* arg) {
  ReaderImpl* r = reader_of(arg);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->statuses.incompatible = {static_cast<int32_t>(s.total_count), s.total_count_change,
                                static_cast<QosPolicyId_t>(s.last_policy_id)};
  }
  raise(r, REQUESTED_INCOMPATIBLE_QOS_STATUS);
}
void on_sample_rejected(dds_entity_t, const dds_sample_rejected_status_t s, void* arg) {
  ReaderImpl* r = reader_of(arg);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->statuses.rejected = {static_cast<int32_t>(s.total_count), s.total_count_change,
                            static_cast<SampleRejectedStatusKind>(s.last_reason), HANDLE_NIL};
  }
  raise(r, SAMPLE_REJECTED_STATUS);
}
void on_liveliness_changed(dds_entity_t, const dds_liveliness_changed_status_t s, void* arg) {
  ReaderImpl* r = reader_of(arg);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->statuses.liveliness = {static_cast<int32_t>(s.alive_count), static_cast<int32_t>(s.not_alive_count),
                              s.alive_count_change, s.not_alive_count_change, HANDLE_NIL};
  }
  raise(r, LIVELINESS_CHANGED_STATUS);
}
void on_subscription_matched(dds_entity_t, const dds_subscription_matched_status_t s, void* arg) {
  ReaderImpl* r = reader_of(arg);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->statuses.matched = {static_cast<int32_t>(s.total_count), s.total_count_change,
                           static_cast<int32_t>(s.current_count), s.current_count_change, HANDLE_NIL};
  }
  raise(r, SUBSCRIPTION_MATCHED_STATUS);
}
void on_sample_lost(dds_entity_t, const dds_sample_lost_status_t s, void* arg) {
  ReaderImpl* r = reader_of(arg);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->statuses.lost = {static_cast<int32_t>(s.total_count), s.total_count_change};
  }
  raise(r, SAMPLE_LOST_STATUS);
}

// The listener that serves a status: the reader's own, else its
// subscriber's, else its participant's (each only for the bits of its mask).
const DataReaderListener* serving(const ReaderImpl* r, const DataReaderListener& own, StatusMask own_mask,
                                  StatusKind bit, bool (*has)(const DataReaderListener&)) {
  if ((own_mask & bit) != 0 && has(own)) return &own;
  const SubscriberImpl* s = r->subscriber;
  if ((s->mask & bit) != 0 && has(s->listener.reader)) return &s->listener.reader;
  const ParticipantImpl* p = s->participant;
  if ((p->mask & bit) != 0 && has(p->listener.subscriber.reader)) return &p->listener.subscriber.reader;
  return nullptr;
}

// Samples can wait in two places, in Cyclone or in the reader's source. An error from
// dds_triggered is negative and so does not count as unread.
bool has_unread(const ReaderImpl* r) {
  return dds_triggered(r->unread_condition) > 0 || r->source->has_pending(r);
}

// Runs the callbacks for the raised bits, statuses first and data last. The return value asks the
// worker to come back with the given bits after a delay in milliseconds; an empty one asks for
// nothing.
EventWorker::Again deliver(ReaderImpl* r, uint32_t bits) {
  DataReaderListener own;
  StatusMask own_mask;
  ReaderStatuses st;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    // Copies are taken so that the callbacks run unlocked. The mutex is not recursive, and a
    // callback that called get_name or set_listener on this reader would otherwise block forever.
    own = r->listener;
    own_mask = r->mask;
    st = r->statuses;
    // A status is reported once: its change counts start again from zero.
    r->statuses.deadline.total_count_change = 0;
    r->statuses.incompatible.total_count_change = 0;
    r->statuses.rejected.total_count_change = 0;
    r->statuses.liveliness.alive_count_change = 0;
    r->statuses.liveliness.not_alive_count_change = 0;
    r->statuses.matched.total_count_change = 0;
    r->statuses.matched.current_count_change = 0;
    r->statuses.lost.total_count_change = 0;
  }
  // Does nothing when the bit was not raised or no level serves it. The status has then still been
  // marked as reported above.
  auto call = [&](StatusKind bit, bool (*has)(const DataReaderListener&), auto invoke) {
    if ((bits & bit) == 0) return;
    if (const DataReaderListener* l = serving(r, own, own_mask, bit, has)) invoke(*l);
  };
  call(REQUESTED_DEADLINE_MISSED_STATUS, [](const DataReaderListener& l) { return l.on_requested_deadline_missed != nullptr; },
       [&](const DataReaderListener& l) { l.on_requested_deadline_missed(r, &st.deadline); });
  call(REQUESTED_INCOMPATIBLE_QOS_STATUS, [](const DataReaderListener& l) { return l.on_requested_incompatible_qos != nullptr; },
       [&](const DataReaderListener& l) { l.on_requested_incompatible_qos(r, &st.incompatible); });
  call(SAMPLE_REJECTED_STATUS, [](const DataReaderListener& l) { return l.on_sample_rejected != nullptr; },
       [&](const DataReaderListener& l) { l.on_sample_rejected(r, &st.rejected); });
  call(LIVELINESS_CHANGED_STATUS, [](const DataReaderListener& l) { return l.on_liveliness_changed != nullptr; },
       [&](const DataReaderListener& l) { l.on_liveliness_changed(r, &st.liveliness); });
  call(SUBSCRIPTION_MATCHED_STATUS, [](const DataReaderListener& l) { return l.on_subscription_matched != nullptr; },
       [&](const DataReaderListener& l) { l.on_subscription_matched(r, &st.matched); });
  call(SAMPLE_LOST_STATUS, [](const DataReaderListener& l) { return l.on_sample_lost != nullptr; },
       [&](const DataReaderListener& l) { l.on_sample_lost(r, &st.lost); });

  if ((bits & DATA_AVAILABLE_STATUS) == 0) return {};
  // A subscriber listening for data on its readers is told instead of the reader.
  SubscriberImpl* sub = r->subscriber;
  const bool to_subscriber = (sub->mask & DATA_ON_READERS_STATUS) != 0 && sub->listener.on_data_on_readers != nullptr;
  const DataReaderListener* l = serving(
      r, own, own_mask, DATA_AVAILABLE_STATUS, [](const DataReaderListener& x) { return x.on_data_available != nullptr; });
  // Checked before calling because the bit may be out of date: an earlier callback may have read
  // everything, or set_listener may have raised it with no sample waiting.
  if ((l == nullptr && !to_subscriber) || !has_unread(r)) return {0, 0, false};
  uint64_t before;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    // The count is compared after the callback to tell whether the application consumed anything.
    before = r->consumed;
  }
  if (to_subscriber) {
    sub->listener.on_data_on_readers(sub);
  } else {
    l->on_data_available(r);
  }
  // Everything has been read, so the next arrival will raise the bit again.
  if (!has_unread(r)) return {};
  uint64_t after;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    after = r->consumed;
  }
  // With 10 samples waiting, a callback that takes 4 has changed the count, so the next call
  // follows with delay 0. One that takes none is called again after 20 ms.
  return {DATA_AVAILABLE_STATUS, after != before ? 0 : RETRY_WITHOUT_PROGRESS_MS};
}

}  // namespace

// A coarse test for whether the worker is needed at all. It does not check that a mask bit and a
// callback belong together; serving does that for each event.
bool any_listener(const ReaderImpl* r) {
  const auto has_any = [](const DataReaderListener& l, StatusMask m) {
    return m != 0 && (l.on_data_available || l.on_requested_deadline_missed || l.on_requested_incompatible_qos ||
                      l.on_sample_rejected || l.on_liveliness_changed || l.on_subscription_matched || l.on_sample_lost);
  };
  const SubscriberImpl* s = r->subscriber;
  // Tested apart because this callback belongs to the subscriber and is not part of
  // DataReaderListener.
  const bool on_readers = (s->mask & DATA_ON_READERS_STATUS) != 0 && s->listener.on_data_on_readers != nullptr;
  return on_readers || has_any(r->listener, r->mask) || has_any(s->listener.reader, s->mask) ||
         has_any(r->subscriber->participant->listener.subscriber.reader, r->subscriber->participant->mask);
}

// Gives nanoseconds, with INT64_MAX for infinity, the value that get_qos looks for when it
// converts back.
int64_t min_separation_of(const DataReaderQos& qos) {
  const dds_duration_t d = to_dds(qos.time_based_filter.minimum_separation);
  return d == DDS_INFINITY ? INT64_MAX : d;
}

// The caller supplies create, which makes the Cyclone reader with the listener built here. Returns
// null when memory runs out or Cyclone refuses the reader.
ReaderImpl* make_reader(const ReaderSpec& spec, const std::function<dds_entity_t(const dds_listener_t*)>& create) {
  auto* r = new (std::nothrow) ReaderImpl;
  if (r == nullptr) return nullptr;
  r->subscriber = spec.subscriber;
  r->counted = monitoring_counts();
  r->topic = spec.topic;
  r->source = spec.source;
  r->type = spec.type;
  r->name = spec.name;
  r->min_separation_ns = spec.min_separation_ns;
  if (spec.listener != nullptr) {
    // The listener is copied, so the spec's own one need not outlive this call.
    r->listener = *spec.listener;
    r->mask = spec.mask;
  }
  // Created before the Cyclone reader, because its callbacks can fire as soon as that reader
  // exists and they raise bits on this worker.
  r->worker = EventWorker::create([r](uint32_t bits) { return deliver(r, bits); }, spec.share_thread_of);

  // The record itself is the argument that reader_of casts back in each callback.
  dds_listener_t* l = dds_create_listener(r);
  dds_lset_data_available(l, on_data_available);
  dds_lset_requested_deadline_missed(l, on_requested_deadline_missed);
  dds_lset_requested_incompatible_qos(l, on_requested_incompatible_qos);
  dds_lset_sample_rejected(l, on_sample_rejected);
  dds_lset_liveliness_changed(l, on_liveliness_changed);
  dds_lset_subscription_matched(l, on_subscription_matched);
  dds_lset_sample_lost(l, on_sample_lost);
  r->reader = create(l);
  // Cyclone copies the listener into the entity, so ours can go whether or not create succeeded.
  dds_delete_listener(l);
  if (r->reader < 0) {
    delete r;
    return nullptr;
  }
  // Triggers only for samples not read yet, so samples that were read but not taken do not cause
  // further callbacks.
  r->unread_condition =
      dds_create_readcondition(r->reader, DDS_NOT_READ_SAMPLE_STATE | DDS_ANY_VIEW_STATE | DDS_ANY_INSTANCE_STATE);
  EntityAccess::set_handle(r, handle_from_key(key_of_entity(r->reader)));
  if (any_listener(r)) {
    r->worker->start();
    // Samples may have arrived while the reader was being set up, so one check is forced. If there
    // are none, deliver makes no data callback.
    r->worker->raise(DATA_AVAILABLE_STATUS);
  }
  return r;
}

}  // namespace DDS::dcps

namespace DDS {

using dcps::impl;

// A null listener clears the reader's own and sets its mask to 0, so its events fall through to
// the subscriber or the participant.
ReturnCode_t DataReader::set_listener(DataReader* reader, const DataReaderListener* listener, StatusMask mask) {
  if (reader == nullptr) return RETCODE_BAD_PARAMETER;
  dcps::ReaderImpl* r = impl(reader);
  {
    // deliver copies the listener and mask under this same lock, so it sees the old pair or the
    // new one, not a mix. A delivery already running finishes with the pair it copied.
    std::lock_guard<std::mutex> lock(r->mutex);
    r->listener = listener != nullptr ? *listener : DataReaderListener{};
    r->mask = listener != nullptr ? mask : 0;
  }
  if (dcps::any_listener(r)) {
    r->worker->start();
    // Samples that arrived before the listener are announced now.
    r->worker->raise(DATA_AVAILABLE_STATUS);
  }
  return RETCODE_OK;
}

}  // namespace DDS
