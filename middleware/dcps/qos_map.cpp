/*
 * Converts QoS records to and from Cyclone's dds_qos_t and supplies their defaults. Overloaded put
 * and get functions handle one policy apiece, and the to_dds and from_dds functions for whole
 * records call them for the policies an entity has. from_dds fills in the defaults first, and a
 * get leaves its policy alone when Cyclone has none set, so an absent policy reads as its default.
 * Values from callers are clamped on the way out, and variable-length data is cut to fixed bounds
 * on the way back. Sequence members own heap memory, so a get frees the old one before storing the
 * new.
 */
#include <algorithm>
#include <cstring>

#include "middleware/dcps/qos_util.h"

namespace DDS::dcps {

// ---- durations ----

Duration_t normalise(const Duration_t& d) {
  // The seconds alone mark an infinite duration, whatever the nanoseconds say.
  if (d.sec == DURATION_INFINITE.sec) return DURATION_INFINITE;
  // Excess nanoseconds are capped, not carried into the seconds: {5, 1500000000} becomes {5,
  // 999999999}.
  if (d.nanosec >= 1000000000u) return Duration_t{d.sec, 999999999u};
  return d;
}

// Gives nanoseconds, with negative durations turned into 0. For example, {2, 500000000} becomes
// 2500000000.
dds_duration_t to_dds(const Duration_t& raw) {
  const Duration_t d = normalise(raw);
  // Must be tested before the arithmetic, which would turn the infinite marker into a long but
  // finite time.
  if (d.sec == DURATION_INFINITE.sec) return DDS_INFINITY;
  if (d.sec < 0) return 0;
  // Widening comes before the multiplication, because 3 seconds in nanoseconds already overflows
  // 32 bits.
  return static_cast<dds_duration_t>(d.sec) * 1000000000 + d.nanosec;
}

// Splits nanoseconds into seconds and remainder, so 1500000000 becomes {1, 500000000}. Zero and
// negative values give DURATION_ZERO.
Duration_t duration_from_dds(dds_duration_t d) {
  // A finite time whose seconds reach the infinite marker also becomes infinite; this keeps the
  // narrowing to int32_t below within range.
  if (d == DDS_INFINITY || d / 1000000000 >= DURATION_INFINITE.sec) return DURATION_INFINITE;
  if (d <= 0) return DURATION_ZERO;
  return Duration_t{static_cast<int32_t>(d / 1000000000), static_cast<uint32_t>(d % 1000000000)};
}

namespace {

// ---- enumerations: Cyclone's values, only reliability differs ----

dds_reliability_kind_t reliability_to_dds(ReliabilityQosPolicyKind k) {
  // Spelled out because a plain cast would pick the wrong kind. Any value other than RELIABLE,
  // even an invalid one, becomes best effort.
  return k == RELIABLE_RELIABILITY_QOS ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT;
}
ReliabilityQosPolicyKind reliability_from_dds(dds_reliability_kind_t k) {
  return k == DDS_RELIABILITY_RELIABLE ? RELIABLE_RELIABILITY_QOS : BEST_EFFORT_RELIABILITY_QOS;
}
// Clamps the value to 0..last, so last must be the highest enumerator Cyclone knows. With last at
// 3, a stray 7 becomes 3 and -1 becomes 0.
template <typename Dds, typename Omg>
Dds enum_to_dds(Omg v, int32_t last) {
  return static_cast<Dds>(std::clamp<int32_t>(static_cast<int32_t>(v), 0, last));
}
// A bare cast without clamping, which holds only for enumerations numbered alike on both sides;
// reliability must not go through it.
template <typename Omg, typename Dds>
Omg enum_from_dds(Dds v) {
  return static_cast<Omg>(static_cast<int32_t>(v));
}

// ---- octet and string sequences ----

template <typename T>
void assign_sequence(Sequence<T>*& member, const T* values, uint32_t count) {
  // The old sequence is freed before the copy, so values must not point into it.
  free_sequence(reinterpret_cast<UntypedSequence*>(member));
  // Cleared at once so that the early returns below leave null and not a pointer to freed memory.
  member = nullptr;
  // Null values with a count of 0 pass this test and give an empty sequence, not a null one.
  if (values == nullptr && count > 0) return;
  auto* seq = reinterpret_cast<Sequence<T>*>(make_sequence(count, sizeof(T)));
  if (seq == nullptr) return;
  if (count > 0) std::memcpy(seq->buffer, values, count * sizeof(T));
  member = seq;
}

// The minimum is taken at full size_t width, so a huge length cannot wrap when narrowed. A length
// of 300 with a bound of 256 gives 256.
uint32_t bounded(size_t n, uint32_t bound) { return static_cast<uint32_t>(std::min<size_t>(n, bound)); }

// Treats a null sequence and a null buffer as empty. The put functions depend on this, as they
// touch the buffer only when the length is non-zero.
template <typename T>
uint32_t length_of(const Sequence<T>* s) {
  return s == nullptr || s->buffer == nullptr ? 0 : s->length;
}

// ---- policies: put sets the policy on a dds_qos_t, get reads it back ----

void put(dds_qos_t* o, const UserDataQosPolicy& p) {
  // The size is a signed field set by the caller: -1 is sent as 0 and 300 as 256.
  dds_qset_userdata(o, p.value, static_cast<size_t>(std::clamp<int32_t>(p.size, 0, 256)));
}
void get(const dds_qos_t* q, UserDataQosPolicy* p) {
  void* data = nullptr;
  size_t size = 0;
  // On success Cyclone hands over an allocated copy, which has to be freed with dds_free.
  if (!dds_qget_userdata(q, &data, &size)) return;
  // Clears the whole array so that no bytes of an earlier, longer value remain past the new size.
  std::memset(p->value, 0, sizeof p->value);
  p->size = static_cast<int32_t>(bounded(size, 256));
  // The pointer may be null when the stored data is empty.
  if (data != nullptr) std::memcpy(p->value, data, static_cast<size_t>(p->size));
  dds_free(data);
}
void put(dds_qos_t* o, const TopicDataQosPolicy& p) {
  // The length test comes first, so a null p.value is not dereferenced; empty data is sent as null
  // with length 0.
  dds_qset_topicdata(o, length_of(p.value) ? p.value->buffer : nullptr, length_of(p.value));
}
void get(const dds_qos_t* q, TopicDataQosPolicy* p) {
  void* data = nullptr;
  size_t size = 0;
  if (!dds_qget_topicdata(q, &data, &size)) return;
  // Copies at most 256 bytes into a new sequence, which is why data can be freed straight after.
  assign_sequence(p->value, static_cast<const uint8_t*>(data), bounded(size, 256));
  dds_free(data);
}
void put(dds_qos_t* o, const GroupDataQosPolicy& p) {
  dds_qset_groupdata(o, length_of(p.value) ? p.value->buffer : nullptr, length_of(p.value));
}
void get(const dds_qos_t* q, GroupDataQosPolicy* p) {
  void* data = nullptr;
  size_t size = 0;
  if (!dds_qget_groupdata(q, &data, &size)) return;
  // Cut to 256 bytes and copied, just as for topic data.
  assign_sequence(p->value, static_cast<const uint8_t*>(data), bounded(size, 256));
  dds_free(data);
}
void put(dds_qos_t* o, const PartitionQosPolicy& p) {
  const uint32_t n = length_of(p.name);
  std::vector<const char*> names;
  // Null entries are sent as empty strings, since Cyclone copies each name as a C string. The
  // vector only borrows the pointers, which must stay valid until the call below.
  for (uint32_t i = 0; i < n; ++i) names.push_back(p.name->buffer[i] != nullptr ? p.name->buffer[i] : "");
  dds_qset_partition(o, n, names.empty() ? nullptr : names.data());
}
void get(const dds_qos_t* q, PartitionQosPolicy* p) {
  uint32_t n = 0;
  char** names = nullptr;
  if (!dds_qget_partition(q, &n, &names)) return;
  // The elements are strings with memory of their own, so assign_sequence, which frees and copies
  // a flat buffer, would not do here.
  free_string_sequence(p->name);
  p->name = nullptr;
  const uint32_t kept = std::min<uint32_t>(n, 64);
  auto* seq = reinterpret_cast<Sequence<char*>*>(make_sequence(kept, sizeof(char*)));
  // Runs over all n names even when fewer are kept, because each one must be freed. With 70 names,
  // the first 64 are copied and all 70 are freed. Copies stop at 255 characters.
  for (uint32_t i = 0; i < n; ++i) {
    if (seq != nullptr && i < kept && names[i] != nullptr) seq->buffer[i] = strndup(names[i], 255);
    dds_free(names[i]);
  }
  dds_free(names);
  // Null if the sequence could not be allocated; length_of then reads the partition as empty.
  p->name = seq;
}
void put(dds_qos_t* o, const DataRepresentationQosPolicy& p) {
  const uint32_t n = length_of(p.value);
  // An empty list is not sent at all, which leaves the policy unset in o instead of set to no
  // representations.
  if (n > 0) dds_qset_data_representation(o, n, p.value->buffer);
}
void get(const dds_qos_t* q, DataRepresentationQosPolicy* p) {
  uint32_t n = 0;
  dds_data_representation_id_t* values = nullptr;
  if (!dds_qget_data_representation(q, &n, &values)) return;
  // Keeps at most the first four identifiers.
  assign_sequence(p->value, values, bounded(n, 4));
  dds_free(values);
}
void put(dds_qos_t* o, const DurabilityQosPolicy& p) {
  dds_qset_durability(o, enum_to_dds<dds_durability_kind_t>(p.kind, DDS_DURABILITY_PERSISTENT));
}
void get(const dds_qos_t* q, DurabilityQosPolicy* p) {
  dds_durability_kind_t k;
  // k has no value unless the getter returns true, so it is read only inside the test; the getters
  // below follow the same pattern.
  if (dds_qget_durability(q, &k)) p->kind = enum_from_dds<DurabilityQosPolicyKind>(k);
}
void put(dds_qos_t* o, const DurabilityServiceQosPolicy& p) {
  // The delay and the history kind are converted, while the depth and the limits pass through
  // unchanged.
  dds_qset_durability_service(o, to_dds(p.service_cleanup_delay),
                              enum_to_dds<dds_history_kind_t>(p.history_kind, DDS_HISTORY_KEEP_ALL), p.history_depth,
                              p.max_samples, p.max_instances, p.max_samples_per_instance);
}
void get(const dds_qos_t* q, DurabilityServiceQosPolicy* p) {
  dds_duration_t delay;
  dds_history_kind_t kind;
  // The integers are written straight into the policy; only the delay and kind need locals,
  // because they are converted afterwards.
  if (dds_qget_durability_service(q, &delay, &kind, &p->history_depth, &p->max_samples, &p->max_instances,
                                  &p->max_samples_per_instance)) {
    p->service_cleanup_delay = duration_from_dds(delay);
    p->history_kind = enum_from_dds<HistoryQosPolicyKind>(kind);
  }
}
void put(dds_qos_t* o, const DeadlineQosPolicy& p) { dds_qset_deadline(o, to_dds(p.period)); }
void get(const dds_qos_t* q, DeadlineQosPolicy* p) {
  dds_duration_t d;
  if (dds_qget_deadline(q, &d)) p->period = duration_from_dds(d);
}
void put(dds_qos_t* o, const LatencyBudgetQosPolicy& p) { dds_qset_latency_budget(o, to_dds(p.duration)); }
void get(const dds_qos_t* q, LatencyBudgetQosPolicy* p) {
  dds_duration_t d;
  if (dds_qget_latency_budget(q, &d)) p->duration = duration_from_dds(d);
}
void put(dds_qos_t* o, const LivelinessQosPolicy& p) {
  dds_qset_liveliness(o, enum_to_dds<dds_liveliness_kind_t>(p.kind, DDS_LIVELINESS_MANUAL_BY_TOPIC),
                      to_dds(p.lease_duration));
}
void get(const dds_qos_t* q, LivelinessQosPolicy* p) {
  dds_liveliness_kind_t k;
  dds_duration_t d;
  if (dds_qget_liveliness(q, &k, &d)) {
    p->kind = enum_from_dds<LivelinessQosPolicyKind>(k);
    p->lease_duration = duration_from_dds(d);
  }
}
void put(dds_qos_t* o, const ReliabilityQosPolicy& p) {
  // The blocking time follows the general duration rules, so an infinite one is sent as
  // DDS_INFINITY and a negative one as 0.
  dds_qset_reliability(o, reliability_to_dds(p.kind), to_dds(p.max_blocking_time));
}
void get(const dds_qos_t* q, ReliabilityQosPolicy* p) {
  dds_reliability_kind_t k;
  dds_duration_t d;
  if (dds_qget_reliability(q, &k, &d)) {
    p->kind = reliability_from_dds(k);
    p->max_blocking_time = duration_from_dds(d);
  }
}
void put(dds_qos_t* o, const DestinationOrderQosPolicy& p) {
  dds_qset_destination_order(
      o, enum_to_dds<dds_destination_order_kind_t>(p.kind, DDS_DESTINATIONORDER_BY_SOURCE_TIMESTAMP));
}
void get(const dds_qos_t* q, DestinationOrderQosPolicy* p) {
  dds_destination_order_kind_t k;
  if (dds_qget_destination_order(q, &k)) p->kind = enum_from_dds<DestinationOrderQosPolicyKind>(k);
}
void put(dds_qos_t* o, const HistoryQosPolicy& p) {
  // A depth of 0, as in a record that was only zeroed, is raised to 1; negative depths are too.
  dds_qset_history(o, enum_to_dds<dds_history_kind_t>(p.kind, DDS_HISTORY_KEEP_ALL), std::max(p.depth, 1));
}
void get(const dds_qos_t* q, HistoryQosPolicy* p) {
  dds_history_kind_t k;
  if (dds_qget_history(q, &k, &p->depth)) p->kind = enum_from_dds<HistoryQosPolicyKind>(k);
}
void put(dds_qos_t* o, const ResourceLimitsQosPolicy& p) {
  // The limits are not converted, so LENGTH_UNLIMITED must have the same value on both sides.
  dds_qset_resource_limits(o, p.max_samples, p.max_instances, p.max_samples_per_instance);
}
void get(const dds_qos_t* q, ResourceLimitsQosPolicy* p) {
  // The result can be ignored because the fields need no conversion and keep their earlier values
  // when the policy is unset.
  dds_qget_resource_limits(q, &p->max_samples, &p->max_instances, &p->max_samples_per_instance);
}
void put(dds_qos_t* o, const TransportPriorityQosPolicy& p) { dds_qset_transport_priority(o, p.value); }
void get(const dds_qos_t* q, TransportPriorityQosPolicy* p) { dds_qget_transport_priority(q, &p->value); }
void put(dds_qos_t* o, const LifespanQosPolicy& p) { dds_qset_lifespan(o, to_dds(p.duration)); }
void get(const dds_qos_t* q, LifespanQosPolicy* p) {
  dds_duration_t d;
  if (dds_qget_lifespan(q, &d)) p->duration = duration_from_dds(d);
}
void put(dds_qos_t* o, const OwnershipQosPolicy& p) {
  dds_qset_ownership(o, enum_to_dds<dds_ownership_kind_t>(p.kind, DDS_OWNERSHIP_EXCLUSIVE));
}
void get(const dds_qos_t* q, OwnershipQosPolicy* p) {
  dds_ownership_kind_t k;
  if (dds_qget_ownership(q, &k)) p->kind = enum_from_dds<OwnershipQosPolicyKind>(k);
}
void put(dds_qos_t* o, const OwnershipStrengthQosPolicy& p) { dds_qset_ownership_strength(o, p.value); }
void get(const dds_qos_t* q, OwnershipStrengthQosPolicy* p) { dds_qget_ownership_strength(q, &p->value); }
void put(dds_qos_t* o, const WriterDataLifecycleQosPolicy& p) {
  dds_qset_writer_data_lifecycle(o, p.autodispose_unregistered_instances);
}
void get(const dds_qos_t* q, WriterDataLifecycleQosPolicy* p) {
  dds_qget_writer_data_lifecycle(q, &p->autodispose_unregistered_instances);
}
void put(dds_qos_t* o, const ReaderDataLifecycleQosPolicy& p) {
  // Both delays have the same type, so swapping them would still compile. The order is no-writer
  // first, then disposed, as in the matching get.
  dds_qset_reader_data_lifecycle(o, to_dds(p.autopurge_nowriter_samples_delay),
                                 to_dds(p.autopurge_disposed_samples_delay));
}
void get(const dds_qos_t* q, ReaderDataLifecycleQosPolicy* p) {
  dds_duration_t nowriter, disposed;
  if (dds_qget_reader_data_lifecycle(q, &nowriter, &disposed)) {
    p->autopurge_nowriter_samples_delay = duration_from_dds(nowriter);
    p->autopurge_disposed_samples_delay = duration_from_dds(disposed);
  }
}
void put(dds_qos_t* o, const TimeBasedFilterQosPolicy& p) {
  // Readers made by create_reader have this value overwritten with 0 before Cyclone sees it.
  dds_qset_time_based_filter(o, to_dds(p.minimum_separation));
}
void get(const dds_qos_t* q, TimeBasedFilterQosPolicy* p) {
  dds_duration_t d;
  if (dds_qget_time_based_filter(q, &d)) p->minimum_separation = duration_from_dds(d);
}
void put(dds_qos_t* o, const PresentationQosPolicy& p) {
  // The two flags are positional: coherent access comes before ordered access, here and in the
  // get.
  dds_qset_presentation(o, enum_to_dds<dds_presentation_access_scope_kind_t>(p.access_scope, DDS_PRESENTATION_GROUP),
                        p.coherent_access, p.ordered_access);
}
void get(const dds_qos_t* q, PresentationQosPolicy* p) {
  dds_presentation_access_scope_kind_t k;
  if (dds_qget_presentation(q, &k, &p->coherent_access, &p->ordered_access)) {
    p->access_scope = enum_from_dds<PresentationQosPolicyAccessScopeKind>(k);
  }
}
void put(dds_qos_t* o, const TypeConsistencyEnforcementQosPolicy& p) {
  // Five flags in a row that the compiler cannot tell apart; their order must stay the same as in
  // the get below.
  dds_qset_type_consistency(o, enum_to_dds<dds_type_consistency_kind_t>(p.kind, DDS_TYPE_CONSISTENCY_ALLOW_TYPE_COERCION),
                            p.ignore_sequence_bounds, p.ignore_string_bounds, p.ignore_member_names,
                            p.prevent_type_widening, p.force_type_validation);
}
void get(const dds_qos_t* q, TypeConsistencyEnforcementQosPolicy* p) {
  dds_type_consistency_kind_t k;
  if (dds_qget_type_consistency(q, &k, &p->ignore_sequence_bounds, &p->ignore_string_bounds,
                                &p->ignore_member_names, &p->prevent_type_widening, &p->force_type_validation)) {
    p->kind = enum_from_dds<TypeConsistencyKind>(k);
  }
}

// ---- shared default pieces ----

void set_representations(DataRepresentationQosPolicy* p, std::initializer_list<int16_t> ids) {
  std::vector<int16_t> v(ids);
  // Frees any earlier list, so p->value must be null or a live sequence. The default_qos overloads
  // meet this by resetting the record first.
  assign_sequence(p->value, v.data(), static_cast<uint32_t>(v.size()));
}

// Holds what topics, writers and readers have in common. It leaves reliability.kind to the
// callers, because writers default to reliable while topics and readers default to best effort.
template <typename Q>
void default_endpoint(Q* q) {
  q->durability.kind = VOLATILE_DURABILITY_QOS;
  q->deadline.period = DURATION_INFINITE;
  q->latency_budget.duration = DURATION_ZERO;
  q->liveliness.kind = AUTOMATIC_LIVELINESS_QOS;
  q->liveliness.lease_duration = DURATION_INFINITE;
  // 100000000 nanoseconds, which is 100 ms.
  q->reliability.max_blocking_time = Duration_t{0, 100000000u};
  q->destination_order.kind = BY_RECEPTION_TIMESTAMP_DESTINATION_ORDER_QOS;
  q->history.kind = KEEP_LAST_HISTORY_QOS;
  q->history.depth = 1;
  q->resource_limits.max_samples = LENGTH_UNLIMITED;
  q->resource_limits.max_instances = LENGTH_UNLIMITED;
  q->resource_limits.max_samples_per_instance = LENGTH_UNLIMITED;
  q->ownership.kind = SHARED_OWNERSHIP_QOS;
}

// Used for topics and writers only; the reader record is filled without it.
void default_durability_service(DurabilityServiceQosPolicy* p) {
  p->service_cleanup_delay = DURATION_ZERO;
  p->history_kind = KEEP_LAST_HISTORY_QOS;
  p->history_depth = 1;
  p->max_samples = LENGTH_UNLIMITED;
  p->max_instances = LENGTH_UNLIMITED;
  p->max_samples_per_instance = LENGTH_UNLIMITED;
}

// Shared by publishers and subscribers. The partition and group data stay as the caller's reset
// left them.
template <typename Q>
void default_group(Q* q) {
  q->presentation.access_scope = INSTANCE_PRESENTATION_QOS;
  q->entity_factory.autoenable_created_entities = true;
}

}  // namespace

// ---- defaults ----

void default_qos(DomainParticipantQos* q) {
  *q = DomainParticipantQos{};
  q->entity_factory.autoenable_created_entities = true;
}
void default_qos(TopicQos* q) {
  *q = TopicQos{};
  default_endpoint(q);
  default_durability_service(&q->durability_service);
  // Set after default_endpoint, which does not choose a reliability kind.
  q->reliability.kind = BEST_EFFORT_RELIABILITY_QOS;
  q->lifespan.duration = DURATION_INFINITE;
  set_representations(&q->data_representation, {XCDR_DATA_REPRESENTATION});
}
void default_qos(PublisherQos* q) {
  *q = PublisherQos{};
  default_group(q);
}
void default_qos(SubscriberQos* q) {
  *q = SubscriberQos{};
  default_group(q);
}
void default_qos(DataWriterQos* q) {
  *q = DataWriterQos{};
  default_endpoint(q);
  default_durability_service(&q->durability_service);
  // A reliable writer also satisfies readers that ask for best effort, so default writers and
  // default readers are compatible.
  q->reliability.kind = RELIABLE_RELIABILITY_QOS;
  q->lifespan.duration = DURATION_INFINITE;
  q->writer_data_lifecycle.autodispose_unregistered_instances = true;
  set_representations(&q->data_representation, {XCDR_DATA_REPRESENTATION});
}
void default_qos(DataReaderQos* q) {
  *q = DataReaderQos{};
  default_endpoint(q);
  q->reliability.kind = BEST_EFFORT_RELIABILITY_QOS;
  q->time_based_filter.minimum_separation = DURATION_ZERO;
  q->reader_data_lifecycle.autopurge_nowriter_samples_delay = DURATION_INFINITE;
  q->reader_data_lifecycle.autopurge_disposed_samples_delay = DURATION_INFINITE;
  // Readers list both encodings where writers list only the first, so a default reader can match a
  // writer that uses either one.
  set_representations(&q->data_representation, {XCDR_DATA_REPRESENTATION, XCDR2_DATA_REPRESENTATION});
  q->type_consistency.kind = ALLOW_TYPE_COERCION;
}

// ---- to Cyclone ----

void to_dds(const DomainParticipantQos& q, dds_qos_t* o) { put(o, q.user_data); }
// A policy missing from this list would silently stay unset in o, so a new topic policy needs a
// line here and one in the matching from_dds.
void to_dds(const TopicQos& q, dds_qos_t* o) {
  put(o, q.topic_data);
  put(o, q.durability);
  put(o, q.durability_service);
  put(o, q.deadline);
  put(o, q.latency_budget);
  put(o, q.liveliness);
  put(o, q.reliability);
  put(o, q.destination_order);
  put(o, q.history);
  put(o, q.resource_limits);
  put(o, q.transport_priority);
  put(o, q.lifespan);
  put(o, q.ownership);
  put(o, q.data_representation);
}
// The entity_factory setting has no put and does not reach Cyclone through here; the same goes for
// subscribers.
void to_dds(const PublisherQos& q, dds_qos_t* o) {
  put(o, q.presentation);
  put(o, q.partition);
  put(o, q.group_data);
}
void to_dds(const SubscriberQos& q, dds_qos_t* o) {
  put(o, q.presentation);
  put(o, q.partition);
  put(o, q.group_data);
}
// Besides the policies shared with topics, this sends user data, ownership strength and the writer
// lifecycle.
void to_dds(const DataWriterQos& q, dds_qos_t* o) {
  put(o, q.durability);
  put(o, q.durability_service);
  put(o, q.deadline);
  put(o, q.latency_budget);
  put(o, q.liveliness);
  put(o, q.reliability);
  put(o, q.destination_order);
  put(o, q.history);
  put(o, q.resource_limits);
  put(o, q.transport_priority);
  put(o, q.lifespan);
  put(o, q.user_data);
  put(o, q.ownership);
  put(o, q.ownership_strength);
  put(o, q.writer_data_lifecycle);
  put(o, q.data_representation);
}
// create_reader resets the time-based filter on the same object after this call, so reversing the
// two would bring Cyclone's own filter back.
void to_dds(const DataReaderQos& q, dds_qos_t* o) {
  put(o, q.durability);
  put(o, q.deadline);
  put(o, q.latency_budget);
  put(o, q.liveliness);
  put(o, q.reliability);
  put(o, q.destination_order);
  put(o, q.history);
  put(o, q.resource_limits);
  put(o, q.user_data);
  put(o, q.ownership);
  put(o, q.time_based_filter);
  put(o, q.reader_data_lifecycle);
  put(o, q.data_representation);
  put(o, q.type_consistency);
}

// ---- from Cyclone ----

void from_dds(const dds_qos_t* q, DomainParticipantQos* out) {
  // Runs even for a null q, so the caller gets a complete record. entity_factory is not read back
  // and keeps its default.
  default_qos(out);
  if (q != nullptr) get(q, &out->user_data);
}
void from_dds(const dds_qos_t* q, TopicQos* out) {
  // Has to come before the gets, both to supply values for unset policies and to leave null
  // sequence pointers or live lists for them to free.
  default_qos(out);
  if (q == nullptr) return;
  get(q, &out->topic_data);
  get(q, &out->durability);
  get(q, &out->durability_service);
  get(q, &out->deadline);
  get(q, &out->latency_budget);
  get(q, &out->liveliness);
  get(q, &out->reliability);
  get(q, &out->destination_order);
  get(q, &out->history);
  get(q, &out->resource_limits);
  get(q, &out->transport_priority);
  get(q, &out->lifespan);
  get(q, &out->ownership);
  get(q, &out->data_representation);
}
void from_dds(const dds_qos_t* q, PublisherQos* out) {
  // As there is no get for entity_factory, autoenable_created_entities reads as true here whatever
  // the entity was created with.
  default_qos(out);
  if (q == nullptr) return;
  get(q, &out->presentation);
  get(q, &out->partition);
  get(q, &out->group_data);
}
void from_dds(const dds_qos_t* q, SubscriberQos* out) {
  default_qos(out);
  if (q == nullptr) return;
  get(q, &out->presentation);
  get(q, &out->partition);
  get(q, &out->group_data);
}
void from_dds(const dds_qos_t* q, DataWriterQos* out) {
  // The default representation list made here is freed and replaced when Cyclone reports one of
  // its own.
  default_qos(out);
  if (q == nullptr) return;
  get(q, &out->durability);
  get(q, &out->durability_service);
  get(q, &out->deadline);
  get(q, &out->latency_budget);
  get(q, &out->liveliness);
  get(q, &out->reliability);
  get(q, &out->destination_order);
  get(q, &out->history);
  get(q, &out->resource_limits);
  get(q, &out->transport_priority);
  get(q, &out->lifespan);
  get(q, &out->user_data);
  get(q, &out->ownership);
  get(q, &out->ownership_strength);
  get(q, &out->writer_data_lifecycle);
  get(q, &out->data_representation);
}
void from_dds(const dds_qos_t* q, DataReaderQos* out) {
  // If q comes from a reader made by create_reader, the filter reads as zero, because the real
  // separation was kept outside Cyclone.
  default_qos(out);
  if (q == nullptr) return;
  get(q, &out->durability);
  get(q, &out->deadline);
  get(q, &out->latency_budget);
  get(q, &out->liveliness);
  get(q, &out->reliability);
  get(q, &out->destination_order);
  get(q, &out->history);
  get(q, &out->resource_limits);
  get(q, &out->user_data);
  get(q, &out->ownership);
  get(q, &out->time_based_filter);
  get(q, &out->reader_data_lifecycle);
  get(q, &out->data_representation);
  get(q, &out->type_consistency);
}

// Reads just the two group policies, for callers without a whole publisher or subscriber record.
// Both outputs get defaults even when q is null.
void group_from_dds(const dds_qos_t* q, PresentationQosPolicy* presentation, PartitionQosPolicy* partition) {
  *presentation = PresentationQosPolicy{};
  presentation->access_scope = INSTANCE_PRESENTATION_QOS;
  // Nulled without being freed, so that the partition get does not free an uninitialised pointer.
  // A sequence the caller still owns must be released before the call.
  partition->name = nullptr;
  if (q == nullptr) return;
  get(q, presentation);
  get(q, partition);
}

}  // namespace DDS::dcps
