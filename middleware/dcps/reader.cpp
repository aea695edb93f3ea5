// DataReader operations, DynamicDataReader and read conditions.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "middleware/dcps/builtin.h"
#include "middleware/dcps/codec_bridge.h"
#include "middleware/dcps/qos_util.h"
#include "middleware/dcps/reader_ops.h"
#include "middleware/dcps/reader_setup.h"
#include "middleware/dcps/sertype.h"

namespace DDS {

using dcps::fetch_masked;
using dcps::fetch_next_instance;
using dcps::impl;
using dcps::infos_of;
using dcps::loan_of;
using dcps::ReaderImpl;

namespace {

// Implements the application's reader operations on top of a Cyclone reader. The read and take
// variants differ only in a take flag, a state mask, a condition or an instance handle, and all
// end in the shared fetch functions, which fill loaned sequences that go back through return_loan.
// Status getters share one template that fetches Cyclone's record and converts it. Settings that
// Cyclone does not keep, such as the name, the sample screen and the minimum separation, live in
// ReaderImpl under its mutex. A reader without a type is a built-in one, and its instance handles
// are the first 16 bytes of its records.
dcps::ReadConditionImpl* cond(ReadCondition* c) { return static_cast<dcps::ReadConditionImpl*>(c); }

// A condition works only with the reader that created it, so one from another reader is refused
// before anything is fetched. No state mask is passed along, as the condition was created with its
// own.
ReturnCode_t with_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                            ReadCondition* condition, bool take) {
  if (reader == nullptr || condition == nullptr || cond(condition)->reader != impl(reader)) return RETCODE_BAD_PARAMETER;
  dcps::FetchArgs args;
  args.take = take;
  args.condition = cond(condition)->condition;
  return dcps::fetch_into_loan(impl(reader), loan_of(data), infos_of(infos), max_samples, args);
}

ReturnCode_t next_instance_masked(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                  const InstanceHandle_t* previous, SampleStateMask s, ViewStateMask v,
                                  InstanceStateMask i, bool take) {
  uint32_t mask;
  // When the three masks cannot be turned into a Cyclone mask the answer is no data, not an error;
  // create_readcondition returns null in the same case.
  if (!dcps::to_dds_mask(s, v, i, &mask)) return RETCODE_NO_DATA;
  return fetch_next_instance(reader, loan_of(data), infos_of(infos), max_samples, take, previous, mask, 0);
}

// Cyclone's record is converted only when the getter succeeds, so on an error the caller's status
// is left untouched.
template <typename Status, typename DdsStatus>
ReturnCode_t status_of(DataReader* reader, Status* out, dds_return_t (*get)(dds_entity_t, DdsStatus*),
                       void (*convert)(const DdsStatus&, Status*)) {
  if (reader == nullptr || out == nullptr) return RETCODE_BAD_PARAMETER;
  DdsStatus s;
  const dds_return_t rc = get(impl(reader)->reader, &s);
  if (rc != DDS_RETCODE_OK) return dcps::from_dds(rc);
  convert(s, out);
  return RETCODE_OK;
}

}  // namespace

// Reads the policies back from Cyclone, then adds the time-based filter from ReaderImpl, since
// that filter is applied on our side. The caller's record is filled only when Cyclone's call
// succeeds.
ReturnCode_t DataReader::get_qos(DataReader* reader, DataReaderQos* qos) {
  if (reader == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  dds_qos_t* q = dds_create_qos();
  const dds_return_t rc = dds_get_qos(r->reader, q);
  if (rc == DDS_RETCODE_OK) dcps::from_dds(q, qos);
  dds_delete_qos(q);
  if (rc != DDS_RETCODE_OK) return dcps::from_dds(rc);
  std::lock_guard<std::mutex> lock(r->mutex);
  // INT64_MAX is how min_separation_of stores an infinite separation, so it is turned back into
  // DURATION_INFINITE here.
  qos->time_based_filter.minimum_separation =
      r->min_separation_ns == INT64_MAX ? DURATION_INFINITE : dcps::duration_from_dds(r->min_separation_ns);
  return RETCODE_OK;
}

ReturnCode_t DataReader::set_qos(DataReader* reader, const DataReaderQos* qos) {
  if (reader == nullptr || qos == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  // Only the policies Cyclone lets a reader change are passed on.
  dds_qos_t* q = dds_create_qos();
  // The size is a signed count from the caller. Clamping comes before the cast, as -1 would
  // otherwise become a huge size_t: -1 gives 0 and 300 gives 256.
  dds_qset_userdata(q, qos->user_data.value, static_cast<size_t>(std::clamp<int32_t>(qos->user_data.size, 0, 256)));
  dds_qset_reader_data_lifecycle(q, dcps::to_dds(qos->reader_data_lifecycle.autopurge_nowriter_samples_delay),
                                 dcps::to_dds(qos->reader_data_lifecycle.autopurge_disposed_samples_delay));
  dds_return_t rc = dds_set_qos(r->reader, q);
  // Cyclone refuses the whole set when it cannot change one policy in it. The user data is then
  // sent alone, so that a refused lifecycle policy does not hold it back, and rc becomes the
  // result of this second try.
  if (rc == DDS_RETCODE_IMMUTABLE_POLICY || rc == DDS_RETCODE_UNSUPPORTED) {
    dds_qos_t* only_user_data = dds_create_qos();
    dds_qset_userdata(only_user_data, qos->user_data.value,
                      static_cast<size_t>(std::clamp<int32_t>(qos->user_data.size, 0, 256)));
    rc = dds_set_qos(r->reader, only_user_data);
    dds_delete_qos(only_user_data);
  }
  dds_delete_qos(q);
  {
    // The time-based filter is ours and may change at any time.
    std::lock_guard<std::mutex> lock(r->mutex);
    r->min_separation_ns = dcps::min_separation_of(*qos);
  }
  // Called once the lock above has been released, so r->mutex is not held while other code runs.
  dcps::run_changed_extensions(r->subscriber->participant, r);
  return rc == DDS_RETCODE_OK ? RETCODE_OK : dcps::from_dds(rc);
}

// Null for a built-in reader, which has no type, as well as for a null reader.
TypeSupport* DataReader::get_type_support(DataReader* reader) {
  if (reader == nullptr || impl(reader)->type == nullptr) return nullptr;
  return impl(reader)->type->support();
}

ReturnCode_t DataReader::get_name(DataReader* reader, char* buffer, int32_t size) {
  if (reader == nullptr || buffer == nullptr || size <= 0) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  std::lock_guard<std::mutex> lock(r->mutex);
  // One byte is kept for the terminator and a longer name is cut without an error: with size 5,
  // "camera" gives n = min(6, 4) = 4 and the buffer holds "came". Size 1 gives an empty string.
  const size_t n = std::min(r->name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, r->name.data(), n);
  buffer[n] = '\0';
  return RETCODE_OK;
}

ReturnCode_t DataReader::set_name(DataReader* reader, const char* name) {
  if (reader == nullptr || name == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->name = name;
  return RETCODE_OK;
}

// Sets how the worker spaces its data-available events; the other statuses are not touched.
ReturnCode_t DataReader::set_listener_pacing(DataReader* reader, const Duration_t* window) {
  if (reader == nullptr || window == nullptr || impl(reader)->worker == nullptr) return RETCODE_BAD_PARAMETER;
  const dds_duration_t ns = dcps::to_dds(*window);
  // Division drops fractions, so 1.5 ms becomes 1 and 500 microseconds become 0. Zero or negative
  // windows give 0, and anything above a minute, such as 90 s or infinity, is held to 60000 ms.
  const int64_t ms = ns <= 0 ? 0 : std::min<int64_t>(ns / 1000000, 60000);
  impl(reader)->worker->set_pacing(DATA_AVAILABLE_STATUS, std::chrono::milliseconds(ms));
  return RETCODE_OK;
}

ReturnCode_t DataReader::set_sample_screen(DataReader* reader, SampleScreen screen, void* context) {
  if (reader == nullptr) return RETCODE_BAD_PARAMETER;
  dcps::ReaderImpl* r = impl(reader);
  // The function and its context change under one lock, so a thread that holds the mutex cannot
  // see one without the other. The context is kept as a bare pointer and is not released here.
  std::lock_guard<std::mutex> lock(r->mutex);
  r->screen = screen;
  r->screen_context = context;
  return RETCODE_OK;
}

ReturnCode_t DataReader::set_instance_notes(DataReader* reader, bool noted) {
  if (reader == nullptr) return RETCODE_BAD_PARAMETER;
  dcps::ReaderImpl* r = impl(reader);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->notes_instances = noted;
  return RETCODE_OK;
}

// The null handle at the end means no single instance is asked for; read passes false and take
// passes true for the take flag.
ReturnCode_t DataReader::read(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                              SampleStateMask s, ViewStateMask v, InstanceStateMask i) {
  return fetch_masked(reader, loan_of(data), infos_of(infos), max_samples, false, s, v, i, nullptr);
}
ReturnCode_t DataReader::take(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                              SampleStateMask s, ViewStateMask v, InstanceStateMask i) {
  return fetch_masked(reader, loan_of(data), infos_of(infos), max_samples, true, s, v, i, nullptr);
}
ReturnCode_t DataReader::read_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                          int32_t max_samples, ReadCondition* condition) {
  return with_condition(reader, data, infos, max_samples, condition, false);
}
ReturnCode_t DataReader::take_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                          int32_t max_samples, ReadCondition* condition) {
  return with_condition(reader, data, infos, max_samples, condition, true);
}
ReturnCode_t DataReader::read_next_sample(DataReader* reader, void* data, SampleInfo* info) {
  return dcps::fetch_next_sample(reader, data, info, false);
}
ReturnCode_t DataReader::take_next_sample(DataReader* reader, void* data, SampleInfo* info) {
  return dcps::fetch_next_sample(reader, data, info, true);
}
ReturnCode_t DataReader::read_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                       const InstanceHandle_t* handle, SampleStateMask s, ViewStateMask v,
                                       InstanceStateMask i) {
  // A null handle must be stopped here. Passed on, it would mean the same as in read, and the call
  // would return samples of other instances.
  if (handle == nullptr) return RETCODE_BAD_PARAMETER;
  return fetch_masked(reader, loan_of(data), infos_of(infos), max_samples, false, s, v, i, handle);
}
ReturnCode_t DataReader::take_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos, int32_t max_samples,
                                       const InstanceHandle_t* handle, SampleStateMask s, ViewStateMask v,
                                       InstanceStateMask i) {
  // Same reason as in read_instance, and more costly to miss: samples of other instances would be
  // taken out of the reader.
  if (handle == nullptr) return RETCODE_BAD_PARAMETER;
  return fetch_masked(reader, loan_of(data), infos_of(infos), max_samples, true, s, v, i, handle);
}
ReturnCode_t DataReader::read_next_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                            int32_t max_samples, const InstanceHandle_t* previous,
                                            SampleStateMask s, ViewStateMask v, InstanceStateMask i) {
  // The reader is not tested here; the shared helper passes it on to fetch_next_instance together
  // with the mask.
  return next_instance_masked(reader, data, infos, max_samples, previous, s, v, i, false);
}
ReturnCode_t DataReader::take_next_instance(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                            int32_t max_samples, const InstanceHandle_t* previous,
                                            SampleStateMask s, ViewStateMask v, InstanceStateMask i) {
  return next_instance_masked(reader, data, infos, max_samples, previous, s, v, i, true);
}
ReturnCode_t DataReader::read_next_instance_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                                        int32_t max_samples, const InstanceHandle_t* previous,
                                                        ReadCondition* condition) {
  if (condition == nullptr || reader == nullptr || cond(condition)->reader != impl(reader)) return RETCODE_BAD_PARAMETER;
  // The 0 stands in the mask's place, because the selection comes from the condition. The masked
  // variants do the reverse and pass 0 for the condition.
  return fetch_next_instance(reader, loan_of(data), infos_of(infos), max_samples, false, previous, 0,
                             cond(condition)->condition);
}
ReturnCode_t DataReader::take_next_instance_w_condition(DataReader* reader, DataSeq* data, SampleInfoSeq* infos,
                                                        int32_t max_samples, const InstanceHandle_t* previous,
                                                        ReadCondition* condition) {
  if (condition == nullptr || reader == nullptr || cond(condition)->reader != impl(reader)) return RETCODE_BAD_PARAMETER;
  return fetch_next_instance(reader, loan_of(data), infos_of(infos), max_samples, true, previous, 0,
                             cond(condition)->condition);
}
ReturnCode_t DataReader::return_loan(DataReader* reader, DataSeq* data, SampleInfoSeq* infos) {
  return dcps::return_loan_of(reader, loan_of(data), infos_of(infos));
}

// The handle is first translated to Cyclone's own instance handle, and one that cannot be
// translated is a bad parameter. For a built-in reader key_holder needs room for 16 bytes.
ReturnCode_t DataReader::get_key_value(DataReader* reader, void* key_holder, const InstanceHandle_t* handle) {
  if (reader == nullptr || key_holder == nullptr || handle == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  dds_instance_handle_t iid;
  if (!dcps::cyclone_instance(r, *handle, &iid)) return RETCODE_BAD_PARAMETER;
  if (r->type == nullptr) {
    // Built-in records begin with the entity key, which is the handle.
    std::memcpy(key_holder, handle->value, 16);
    return RETCODE_OK;
  }
  return dcps::from_dds(dds_instance_get_key(r->reader, iid, key_holder));
}

// Returns HANDLE_NIL for every failure, so a caller cannot tell an unknown instance from a key
// that could not be hashed.
InstanceHandle_t DataReader::lookup_instance(DataReader* reader, const void* instance) {
  if (reader == nullptr || instance == nullptr) return HANDLE_NIL;
  ReaderImpl* r = impl(reader);
  InstanceHandle_t handle = HANDLE_NIL;
  if (r->type == nullptr) {
    std::memcpy(handle.value, instance, 16);
  } else {
    // The handle given to the application is the key hash, not Cyclone's number, so both are
    // needed: the hash to return and the number to reach the instance.
    if (!dcps::codec::sample_key_hash(r->type->support(), instance, handle.value)) return HANDLE_NIL;
    const dds_instance_handle_t iid = dds_lookup_instance(r->reader, instance);
    if (iid == 0) return HANDLE_NIL;
    std::lock_guard<std::mutex> lock(r->mutex);
    // Remembers which Cyclone instance belongs to this hash, as a hash cannot be turned back into
    // Cyclone's number by calculation.
    r->instances.emplace(dcps::instance_key_of(handle.value), iid);
    return handle;
  }
  dds_instance_handle_t iid;
  // For a built-in reader the handle was just copied from the record, so this check decides
  // whether the reader knows such an instance.
  return dcps::cyclone_instance(r, handle, &iid) ? handle : HANDLE_NIL;
}

// Returns null on any failure. The condition stays in the reader's list until delete_readcondition
// removes it.
ReadCondition* DataReader::create_readcondition(DataReader* reader, SampleStateMask s, ViewStateMask v,
                                                InstanceStateMask i) {
  if (reader == nullptr) return nullptr;
  uint32_t mask;
  if (!dcps::to_dds_mask(s, v, i, &mask)) return nullptr;
  ReaderImpl* r = impl(reader);
  auto* c = new (std::nothrow) dcps::ReadConditionImpl;
  if (c == nullptr) return nullptr;
  c->reader = r;
  c->mask = mask;
  c->condition = dds_create_readcondition(r->reader, mask);
  // Cyclone reports errors as negative handles. The object is not in the list yet, so deleting it
  // is all the cleanup needed.
  if (c->condition < 0) {
    delete c;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(r->mutex);
  r->conditions.push_back(c);
  return c;
}

// The order is: remove from the list, delete the Cyclone condition, then free the object.
ReturnCode_t DataReader::delete_readcondition(DataReader* reader, ReadCondition* condition) {
  if (reader == nullptr || condition == nullptr) return RETCODE_BAD_PARAMETER;
  ReaderImpl* r = impl(reader);
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    // Only pointers are compared and the condition is not dereferenced, so one that is not in this
    // reader's list is refused without being touched.
    auto it = std::find(r->conditions.begin(), r->conditions.end(), condition);
    if (it == r->conditions.end()) return RETCODE_PRECONDITION_NOT_MET;
    // Erasing under the lock settles a race between two deletes of one condition: the second finds
    // nothing and returns before the free.
    r->conditions.erase(it);
  }
  dds_delete(cond(condition)->condition);
  delete cond(condition);
  return RETCODE_OK;
}

ReturnCode_t DataReader::get_requested_incompatible_qos_status(DataReader* reader,
                                                               RequestedIncompatibleQosStatus* status) {
  // The template arguments are spelled out because a lambda's type cannot be deduced against a
  // function pointer parameter.
  return status_of<RequestedIncompatibleQosStatus, dds_requested_incompatible_qos_status_t>(
      reader, status, dds_get_requested_incompatible_qos_status,
      [](const dds_requested_incompatible_qos_status_t& s, RequestedIncompatibleQosStatus* o) {
        *o = {static_cast<int32_t>(s.total_count), s.total_count_change, static_cast<QosPolicyId_t>(s.last_policy_id)};
      });
}
ReturnCode_t DataReader::get_subscription_matched_status(DataReader* reader, SubscriptionMatchedStatus* status) {
  return status_of<SubscriptionMatchedStatus, dds_subscription_matched_status_t>(
      reader, status, dds_get_subscription_matched_status,
      [](const dds_subscription_matched_status_t& s, SubscriptionMatchedStatus* o) {
        *o = {static_cast<int32_t>(s.total_count), s.total_count_change, static_cast<int32_t>(s.current_count),
              s.current_count_change, HANDLE_NIL};
      });
}
ReturnCode_t DataReader::get_liveliness_changed_status(DataReader* reader, LivelinessChangedStatus* status) {
  return status_of<LivelinessChangedStatus, dds_liveliness_changed_status_t>(
      reader, status, dds_get_liveliness_changed_status,
      [](const dds_liveliness_changed_status_t& s, LivelinessChangedStatus* o) {
        *o = {static_cast<int32_t>(s.alive_count), static_cast<int32_t>(s.not_alive_count), s.alive_count_change,
              s.not_alive_count_change, HANDLE_NIL};
      });
}
ReturnCode_t DataReader::get_requested_deadline_missed_status(DataReader* reader,
                                                              RequestedDeadlineMissedStatus* status) {
  return status_of<RequestedDeadlineMissedStatus, dds_requested_deadline_missed_status_t>(
      reader, status, dds_get_requested_deadline_missed_status,
      [](const dds_requested_deadline_missed_status_t& s, RequestedDeadlineMissedStatus* o) {
        *o = {static_cast<int32_t>(s.total_count), s.total_count_change, HANDLE_NIL};
      });
}
ReturnCode_t DataReader::get_sample_lost_status(DataReader* reader, SampleLostStatus* status) {
  return status_of<SampleLostStatus, dds_sample_lost_status_t>(
      reader, status, dds_get_sample_lost_status, [](const dds_sample_lost_status_t& s, SampleLostStatus* o) {
        *o = {static_cast<int32_t>(s.total_count), s.total_count_change};
      });
}
ReturnCode_t DataReader::get_sample_rejected_status(DataReader* reader, SampleRejectedStatus* status) {
  return status_of<SampleRejectedStatus, dds_sample_rejected_status_t>(
      reader, status, dds_get_sample_rejected_status, [](const dds_sample_rejected_status_t& s, SampleRejectedStatus* o) {
        *o = {static_cast<int32_t>(s.total_count), s.total_count_change,
              static_cast<SampleRejectedStatusKind>(s.last_reason), HANDLE_NIL};
      });
}

// Dynamic data uses the same path as DataReader::take; only the sequence type differs, and loan_of
// hides that.
ReturnCode_t DynamicDataReader::take(DataReader* reader, DynamicDataSeq* data, SampleInfoSeq* infos,
                                     int32_t max_samples, SampleStateMask s, ViewStateMask v, InstanceStateMask i) {
  return fetch_masked(reader, loan_of(data), infos_of(infos), max_samples, true, s, v, i, nullptr);
}
ReturnCode_t DynamicDataReader::return_loan(DataReader* reader, DynamicDataSeq* data, SampleInfoSeq* infos) {
  return dcps::return_loan_of(reader, loan_of(data), infos_of(infos));
}

}  // namespace DDS
