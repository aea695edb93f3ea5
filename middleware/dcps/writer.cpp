// DataWriter operations and writer listeners.
#include <cstring>
#include <new>

#include "middleware/dcps/builtin.h"
#include "middleware/dcps/codec_bridge.h"
#include "middleware/dcps/config.h"
#include "middleware/dcps/keys.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/dcps/sertype.h"
#include "middleware/dcps/writer_setup.h"

namespace DDS::dcps {

namespace {

WriterImpl* writer_of(void* arg) { return static_cast<WriterImpl*>(arg); }

// Called by Cyclone with the WriterImpl that make_writer gave to dds_create_listener as arg. Like
// the three callbacks after it, it only stores the newest counts under the mutex and raises the
// status bit on the writer's worker; the user's listener is called later, from deliver.
void on_offered_deadline_missed(dds_entity_t, const dds_offered_deadline_missed_status_t s, void* arg) {
  WriterImpl* w = writer_of(arg);
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    // Cyclone counts totals as unsigned, hence the cast. The instance handle is always reported as
    // nil here.
    w->statuses.deadline = {static_cast<int32_t>(s.total_count), s.total_count_change, HANDLE_NIL};
  }
  // Raised after the lock is released, so the mutex is not held while the worker is being
  // signalled.
  w->worker->raise(OFFERED_DEADLINE_MISSED_STATUS);
}
void on_offered_incompatible_qos(dds_entity_t, const dds_offered_incompatible_qos_status_t s, void* arg) {
  WriterImpl* w = writer_of(arg);
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->statuses.incompatible = {static_cast<int32_t>(s.total_count), s.total_count_change,
                                static_cast<QosPolicyId_t>(s.last_policy_id)};
  }
  w->worker->raise(OFFERED_INCOMPATIBLE_QOS_STATUS);
}
void on_liveliness_lost(dds_entity_t, const dds_liveliness_lost_status_t s, void* arg) {
  WriterImpl* w = writer_of(arg);
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->statuses.liveliness = {static_cast<int32_t>(s.total_count), s.total_count_change};
  }
  w->worker->raise(LIVELINESS_LOST_STATUS);
}
void on_publication_matched(dds_entity_t, const dds_publication_matched_status_t s, void* arg) {
  WriterImpl* w = writer_of(arg);
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    w->statuses.matched = {static_cast<int32_t>(s.total_count), s.total_count_change,
                           static_cast<int32_t>(s.current_count), s.current_count_change, HANDLE_NIL};
  }
  w->worker->raise(PUBLICATION_MATCHED_STATUS);
}

// The writer's own listener, else its publisher's, else its participant's.
const DataWriterListener* serving(const WriterImpl* w, const DataWriterListener& own, StatusMask own_mask,
                                  StatusKind bit, bool (*has)(const DataWriterListener&)) {
  // Both tests must pass at a level: the mask selects the status and the callback is set. A
  // listener whose mask has the bit but whose callback is null is passed over and the next level
  // is tried. The search stops at the first match, so one status reaches one listener at most.
  if ((own_mask & bit) != 0 && has(own)) return &own;
  const PublisherImpl* p = w->publisher;
  if ((p->mask & bit) != 0 && has(p->listener.writer)) return &p->listener.writer;
  const ParticipantImpl* pp = p->participant;
  if ((pp->mask & bit) != 0 && has(pp->listener.publisher.writer)) return &pp->listener.publisher.writer;
  return nullptr;
}

// Runs the user callbacks for the raised status bits. It works from copies of the listener, mask
// and statuses taken under the mutex, and the callbacks run without the lock, so a callback may
// call operations such as set_name, which take the same mutex.
EventWorker::Again deliver(WriterImpl* w, uint32_t bits) {
  DataWriterListener own;
  StatusMask own_mask;
  WriterStatuses st;
  {
    std::lock_guard<std::mutex> lock(w->mutex);
    own = w->listener;
    own_mask = w->mask;
    st = w->statuses;
    // The copy in st keeps the changes for this round. Clearing them in the record stops a later
    // round from reporting the same change again, while the totals stay.
    w->statuses.deadline.total_count_change = 0;
    w->statuses.incompatible.total_count_change = 0;
    w->statuses.liveliness.total_count_change = 0;
    w->statuses.matched.total_count_change = 0;
    w->statuses.matched.current_count_change = 0;
  }
  // Skips statuses that were not raised, then finds the serving listener for this one alone.
  // Different statuses in one round can therefore go to different levels, say deadline to the
  // writer's listener and matched to the participant's.
  auto call = [&](StatusKind bit, bool (*has)(const DataWriterListener&), auto invoke) {
    if ((bits & bit) == 0) return;
    if (const DataWriterListener* l = serving(w, own, own_mask, bit, has)) invoke(*l);
  };
  call(OFFERED_DEADLINE_MISSED_STATUS, [](const DataWriterListener& l) { return l.on_offered_deadline_missed != nullptr; },
       [&](const DataWriterListener& l) { l.on_offered_deadline_missed(w, &st.deadline); });
  call(OFFERED_INCOMPATIBLE_QOS_STATUS, [](const DataWriterListener& l) { return l.on_offered_incompatible_qos != nullptr; },
       [&](const DataWriterListener& l) { l.on_offered_incompatible_qos(w, &st.incompatible); });
  call(LIVELINESS_LOST_STATUS, [](const DataWriterListener& l) { return l.on_liveliness_lost != nullptr; },
       [&](const DataWriterListener& l) { l.on_liveliness_lost(w, &st.liveliness); });
  call(PUBLICATION_MATCHED_STATUS, [](const DataWriterListener& l) { return l.on_publication_matched != nullptr; },
       [&](const DataWriterListener& l) { l.on_publication_matched(w, &st.matched); });
  return {};
}

// Tells make_writer whether the worker has to be started. A level counts when its mask is non-zero
// and it has at least one writer callback; whether the mask selects that very callback is not
// checked, so the answer can be true when no callback would be made.
bool any_listener(const WriterImpl* w) {
  const auto has_any = [](const DataWriterListener& l, StatusMask m) {
    return m != 0 && (l.on_offered_deadline_missed || l.on_offered_incompatible_qos || l.on_liveliness_lost ||
                      l.on_publication_matched);
  };
  return has_any(w->listener, w->mask) || has_any(w->publisher->listener.writer, w->publisher->mask) ||
         has_any(w->publisher->participant->listener.publisher.writer, w->publisher->participant->mask);
}

dds_time_t time_of(const Time_t* t) {
  // A null time or negative seconds, TIME_INVALID_SEC (-1) included, means now. The operations
  // without a timestamp rely on this by passing null.
  if (t == nullptr || t->sec < 0) return dds_time();
  // Widened before multiplying, because 3 seconds in nanoseconds already exceeds 32 bits. For
  // example, sec 5 and nanosec 250000000 give 5250000000.
  return static_cast<dds_time_t>(t->sec) * 1000000000 + t->nanosec;
}

// Computes the DDS handle, the key hash of the sample, without asking Cyclone. The handle starts
// as nil and the result is false when the hash cannot be made.
bool handle_of_sample(const WriterImpl* w, const void* sample, InstanceHandle_t* out) {
  *out = HANDLE_NIL;
  return codec::sample_key_hash(w->type->support(), sample, out->value);
}

// The length is given explicitly because the hash is raw octets and may contain zeros, which would
// otherwise end the string early.
std::string key_string(const InstanceHandle_t& h) { return std::string(reinterpret_cast<const char*>(h.value), 16); }

// Translates a DDS handle, a key hash, into the instance handle Cyclone uses. It finds only what
// remember recorded for this writer, which happens on registering and on lookup_instance, not on
// write.
bool cyclone_instance(WriterImpl* w, const InstanceHandle_t& h, dds_instance_handle_t* out) {
  std::lock_guard<std::mutex> lock(w->mutex);
  auto it = w->instances.find(key_string(h));
  if (it == w->instances.end()) return false;
  *out = it->second;
  return true;
}

void remember(WriterImpl* w, const InstanceHandle_t& h, dds_instance_handle_t iid) {
  std::lock_guard<std::mutex> lock(w->mutex);
  // The bound keeps the map from growing without end. Once it holds 100000 entries nothing more is
  // recorded, and operations given only the handle of an unrecorded instance return
  // RETCODE_BAD_PARAMETER.
  if (w->instances.size() < 100000) w->instances[key_string(h)] = iid;
}

// A null pointer and an all-zero handle both mean that the caller named no instance.
bool is_nil(const InstanceHandle_t* h) {
  return h == nullptr || std::memcmp(h->value, HANDLE_NIL.value, sizeof h->value) == 0;
}

// Cyclone takes a writer's batching from a process-wide setting when the
// writer is made, so writers are made one at a time with the setting each
// one wants.
dds_entity_t create_cyclone_writer(dds_entity_t publisher, dds_entity_t topic, const dds_qos_t* qos,
                                   const dds_listener_t* listener, bool batched) {
  // One lock shared by all calls in the process, since the batch setting is process-wide too. It
  // must be held from setting the flag until the writer exists, or another thread's choice could
  // be picked up.
  static std::mutex creating;
  std::lock_guard<std::mutex> lock(creating);
  dds_write_set_batch(batched);
  const dds_entity_t writer = dds_create_writer(publisher, topic, qos, listener);
  // Puts the setting back to off, also when creation failed, so the choice does not leak to a
  // writer created outside this function. For an unbatched writer it is off already.
  if (batched) dds_write_set_batch(false);
  return writer;
}

}  // namespace

void flush_writer(WriterImpl* writer) {
  if (writer != nullptr) dds_write_flush(writer->writer);
}

WriterImpl* make_writer(PublisherImpl* publisher, TopicImpl* topic, const dds_qos_t* qos,
                        const DataWriterListener* listener, StatusMask mask, bool batched) {
  // The nothrow form turns a failed allocation of the record into a null result instead of an
  // exception.
  auto* w = new (std::nothrow) WriterImpl;
  if (w == nullptr) return nullptr;
  w->publisher = publisher;
  w->topic = topic;
  w->type = topic->type;
  // Decided once here, so write_w_timestamp only tests a flag for each sample.
  w->counted = monitoring_counts();
  if (listener != nullptr) {
    w->listener = *listener;
    w->mask = mask;
  }
  // The worker must exist before the Cyclone writer does: callbacks such as publication matched
  // can arrive as soon as the writer is created, and they use w->worker. For the same reason the
  // publisher, listener and mask are filled in first.
  w->worker = EventWorker::create([w](uint32_t bits) { return deliver(w, bits); });
  // Passing w here is what makes it arrive as arg in the four callbacks.
  dds_listener_t* l = dds_create_listener(w);
  dds_lset_offered_deadline_missed(l, on_offered_deadline_missed);
  dds_lset_offered_incompatible_qos(l, on_offered_incompatible_qos);
  dds_lset_liveliness_lost(l, on_liveliness_lost);
  dds_lset_publication_matched(l, on_publication_matched);
  w->writer = create_cyclone_writer(publisher->publisher, topic->topic, qos, l, batched);
  // Cyclone keeps its own copy of the listener in the entity, so this one can go whether or not
  // creation succeeded.
  dds_delete_listener(l);
  // Cyclone returns negative values as error codes and positive ones as entities.
  if (w->writer < 0) {
    delete w;
    return nullptr;
  }
  // The handle is derived from the key of the Cyclone entity, so it can be set only once the
  // writer exists.
  EntityAccess::set_handle(w, handle_from_key(key_of_entity(w->writer)));
  // Started last, when the writer and its handle are in the record. Without a listener at any
  // level there is nobody to call and the worker is not started.
  if (any_listener(w)) w->worker->start();
  return w;
}

}  // namespace DDS::dcps

namespace DDS {

using dcps::impl;
using dcps::WriterImpl;

ReturnCode_t DataWriter::get_qos(DataWriter* writer, DataWriterQos* qos) {
  if (writer == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  dds_qos_t* q = dds_create_qos();
  const dds_return_t rc = dds_get_qos(impl(writer)->writer, q);
  // The caller's qos is written only on success; the temporary Cyclone qos is freed on both paths.
  if (rc == DDS_RETCODE_OK) dcps::from_dds(q, qos);
  dds_delete_qos(q);
  return dcps::from_dds(rc);
}

ReturnCode_t DataWriter::set_qos(DataWriter* writer, const DataWriterQos* qos) {
  if (writer == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  // Cyclone lets a writer change its user data, ownership strength and lifespan.
  dds_qos_t* q = dds_create_qos();
  // The size is clamped to 0..256 before it becomes unsigned: -1 gives 0 instead of a huge length,
  // and 300 passes on the first 256 octets.
  dds_qset_userdata(q, qos->user_data.value, static_cast<size_t>(std::clamp<int32_t>(qos->user_data.size, 0, 256)));
  dds_qset_ownership_strength(q, qos->ownership_strength.value);
  const dds_return_t rc = dds_set_qos(impl(writer)->writer, q);
  dds_delete_qos(q);
  // The extensions hear of the change only after Cyclone has accepted it.
  if (rc == DDS_RETCODE_OK) dcps::run_changed_extensions(impl(writer)->publisher->participant, writer);
  return dcps::from_dds(rc);
}

TypeSupport* DataWriter::get_type_support(DataWriter* writer) {
  return writer == nullptr || impl(writer)->type == nullptr ? nullptr : impl(writer)->type->support();
}

const char* DataWriter::get_name(const DataWriter* writer) {
  // The pointer leads into the writer's own string, so a later set_name or the end of the writer
  // can invalidate it. Callers who keep the name must copy it.
  return writer == nullptr ? nullptr : impl(writer)->name.c_str();
}

ReturnCode_t DataWriter::set_name(DataWriter* writer, const char* name) {
  if (writer == nullptr || name == nullptr) return RETCODE_BAD_PARAMETER;
  std::lock_guard<std::mutex> lock(impl(writer)->mutex);
  impl(writer)->name = name;
  return RETCODE_OK;
}

InstanceHandle_t DataWriter::register_instance(DataWriter* writer, const void* instance) {
  return register_instance_w_timestamp(writer, instance, nullptr);
}

InstanceHandle_t DataWriter::register_instance_w_timestamp(DataWriter* writer, const void* instance,
                                                           const Time_t* timestamp) {
  (void)timestamp;  // Cyclone registers without a timestamp
  if (writer == nullptr || instance == nullptr) return HANDLE_NIL;
  WriterImpl* w = impl(writer);
  InstanceHandle_t h;
  dds_instance_handle_t iid;
  // The hash comes first, so a sample whose key cannot be hashed is never registered with Cyclone.
  // iid is set only when registration succeeds.
  if (!dcps::handle_of_sample(w, instance, &h) || dds_register_instance(w->writer, &iid, instance) != DDS_RETCODE_OK) {
    return HANDLE_NIL;
  }
  // Records the pair so that the returned handle can later stand in for the sample in unregister,
  // dispose and get_key_value.
  dcps::remember(w, h, iid);
  return h;
}

ReturnCode_t DataWriter::unregister_instance(DataWriter* writer, const void* instance, const InstanceHandle_t* handle) {
  return unregister_instance_w_timestamp(writer, instance, handle, nullptr);
}

ReturnCode_t DataWriter::unregister_instance_w_timestamp(DataWriter* writer, const void* instance,
                                                         const InstanceHandle_t* handle, const Time_t* timestamp) {
  if (writer == nullptr) return RETCODE_BAD_PARAMETER;
  WriterImpl* w = impl(writer);
  // A given sample decides the instance and the handle is then ignored. The handle is consulted
  // only when instance is null.
  if (instance != nullptr) return dcps::from_dds(dds_unregister_instance_ts(w->writer, instance, dcps::time_of(timestamp)));
  dds_instance_handle_t iid;
  // Without a sample, the handle must be one this writer has recorded; a nil or unknown handle is
  // refused before Cyclone is called.
  if (dcps::is_nil(handle) || !dcps::cyclone_instance(w, *handle, &iid)) return RETCODE_BAD_PARAMETER;
  return dcps::from_dds(dds_unregister_instance_ih_ts(w->writer, iid, dcps::time_of(timestamp)));
}

ReturnCode_t DataWriter::write(DataWriter* writer, const void* data, const InstanceHandle_t* handle) {
  return write_w_timestamp(writer, data, handle, nullptr);
}

ReturnCode_t DataWriter::write_w_timestamp(DataWriter* writer, const void* data, const InstanceHandle_t* handle,
                                           const Time_t* timestamp) {
  (void)handle;  // the instance follows from the data
  if (writer == nullptr || data == nullptr) return RETCODE_BAD_PARAMETER;
  WriterImpl* w = impl(writer);
  // Writers that are not counted skip the size capture and the atomic updates.
  if (!w->counted) return dcps::from_dds(dds_write_ts(w->writer, data, dcps::time_of(timestamp)));
  // The capture brackets exactly one write. It is ended whatever the write returned, so that each
  // begin has its end, but a failed write adds nothing to the counters.
  dcps::begin_size_capture();
  const dds_return_t rc = dds_write_ts(w->writer, data, dcps::time_of(timestamp));
  const uint32_t size = dcps::end_size_capture();
  if (rc == DDS_RETCODE_OK) {
    // Relaxed order is enough for plain counters: no other data is published through them. A
    // reader may see the sample count already raised and the byte count not yet.
    w->sent_samples.fetch_add(1, std::memory_order_relaxed);
    w->sent_bytes.fetch_add(size, std::memory_order_relaxed);
  }
  return dcps::from_dds(rc);
}

ReturnCode_t DataWriter::dispose(DataWriter* writer, const void* data, const InstanceHandle_t* handle) {
  return dispose_w_timestamp(writer, data, handle, nullptr);
}

ReturnCode_t DataWriter::dispose_w_timestamp(DataWriter* writer, const void* data, const InstanceHandle_t* handle,
                                             const Time_t* timestamp) {
  if (writer == nullptr) return RETCODE_BAD_PARAMETER;
  WriterImpl* w = impl(writer);
  // As with unregistering, the sample wins over the handle when both are given.
  if (data != nullptr) return dcps::from_dds(dds_dispose_ts(w->writer, data, dcps::time_of(timestamp)));
  dds_instance_handle_t iid;
  if (dcps::is_nil(handle) || !dcps::cyclone_instance(w, *handle, &iid)) return RETCODE_BAD_PARAMETER;
  return dcps::from_dds(dds_dispose_ih_ts(w->writer, iid, dcps::time_of(timestamp)));
}

ReturnCode_t DataWriter::get_key_value(DataWriter* writer, void* key_holder, const InstanceHandle_t* handle) {
  if (writer == nullptr || key_holder == nullptr || handle == nullptr) return RETCODE_BAD_PARAMETER;
  WriterImpl* w = impl(writer);
  dds_instance_handle_t iid;
  // The handle must have been recorded by registering or lookup on this writer; otherwise
  // key_holder is left untouched.
  if (!dcps::cyclone_instance(w, *handle, &iid)) return RETCODE_BAD_PARAMETER;
  return dcps::from_dds(dds_instance_get_key(w->writer, iid, key_holder));
}

InstanceHandle_t DataWriter::lookup_instance(DataWriter* writer, const void* instance) {
  if (writer == nullptr || instance == nullptr) return HANDLE_NIL;
  WriterImpl* w = impl(writer);
  InstanceHandle_t h;
  if (!dcps::handle_of_sample(w, instance, &h)) return HANDLE_NIL;
  const dds_instance_handle_t iid = dds_lookup_instance(w->writer, instance);
  // Zero is Cyclone's nil instance handle, so the key is not known to it. The hash alone would not
  // show this, as it can be computed for any sample.
  if (iid == 0) return HANDLE_NIL;
  // Makes the handle usable in later calls without a sample, even for an instance that was written
  // but never registered explicitly.
  dcps::remember(w, h, iid);
  return h;
}

ReturnCode_t DataWriter::get_offered_incompatible_qos_status(DataWriter* writer, OfferedIncompatibleQosStatus* status) {
  if (writer == nullptr || status == nullptr) return RETCODE_BAD_PARAMETER;
  dds_offered_incompatible_qos_status_t s;
  // Asks Cyclone directly and does not read the copy kept for listeners in w->statuses. The three
  // status getters below work the same way, and all of them fill *status only on success.
  const dds_return_t rc = dds_get_offered_incompatible_qos_status(impl(writer)->writer, &s);
  if (rc == DDS_RETCODE_OK) {
    *status = {static_cast<int32_t>(s.total_count), s.total_count_change, static_cast<QosPolicyId_t>(s.last_policy_id)};
  }
  return dcps::from_dds(rc);
}

ReturnCode_t DataWriter::get_publication_matched_status(DataWriter* writer, PublicationMatchedStatus* status) {
  if (writer == nullptr || status == nullptr) return RETCODE_BAD_PARAMETER;
  dds_publication_matched_status_t s;
  const dds_return_t rc = dds_get_publication_matched_status(impl(writer)->writer, &s);
  if (rc == DDS_RETCODE_OK) {
    *status = {static_cast<int32_t>(s.total_count), s.total_count_change, static_cast<int32_t>(s.current_count),
               s.current_count_change, HANDLE_NIL};
  }
  return dcps::from_dds(rc);
}

ReturnCode_t DataWriter::get_liveliness_lost_status(DataWriter* writer, LivelinessLostStatus* status) {
  if (writer == nullptr || status == nullptr) return RETCODE_BAD_PARAMETER;
  dds_liveliness_lost_status_t s;
  const dds_return_t rc = dds_get_liveliness_lost_status(impl(writer)->writer, &s);
  if (rc == DDS_RETCODE_OK) *status = {static_cast<int32_t>(s.total_count), s.total_count_change};
  return dcps::from_dds(rc);
}

ReturnCode_t DataWriter::get_offered_deadline_missed_status(DataWriter* writer, OfferedDeadlineMissedStatus* status) {
  if (writer == nullptr || status == nullptr) return RETCODE_BAD_PARAMETER;
  dds_offered_deadline_missed_status_t s;
  const dds_return_t rc = dds_get_offered_deadline_missed_status(impl(writer)->writer, &s);
  if (rc == DDS_RETCODE_OK) *status = {static_cast<int32_t>(s.total_count), s.total_count_change, HANDLE_NIL};
  return dcps::from_dds(rc);
}

}  // namespace DDS
