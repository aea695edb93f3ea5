// QoS between our OMG-valued records and Cyclone's dds_qos_t: the one place
// where the two sets of values meet (Cyclone's reliability is 0/1 where OMG
// says 1/2; durations use DDS_INFINITY; data representations are XCDR1 0 and
// XCDR2 2 on both sides), plus the OMG defaults and the sequence helpers the
// records' copy/finalize use.
#pragma once
#include <dds/dds.h>

#include "middleware/dcps.h"

namespace DDS::dcps {

// ---- sequences (malloc'd object, buffer and strings) ----
UntypedSequence* make_sequence(uint32_t length, size_t element_size);
void free_sequence(UntypedSequence* seq);
void free_string_sequence(Sequence<char*>* seq);
bool copy_plain_sequence(const UntypedSequence* src, size_t element_size, UntypedSequence** dst);
bool copy_string_sequence(const Sequence<char*>* src, Sequence<char*>** dst);

// ---- durations ----
// Any spelling of infinity (seconds 0x7fffffff, whatever the nanoseconds)
// gives DURATION_INFINITE.
Duration_t normalise(const Duration_t& d);
dds_duration_t to_dds(const Duration_t& d);
Duration_t duration_from_dds(dds_duration_t d);

// ---- OMG defaults (readers accept XCDR1 and XCDR2) ----
// These and from_dds overwrite the record without releasing what it held
// (callers often pass an uninitialised record).
void default_qos(DomainParticipantQos* q);
void default_qos(TopicQos* q);
void default_qos(PublisherQos* q);
void default_qos(SubscriberQos* q);
void default_qos(DataWriterQos* q);
void default_qos(DataReaderQos* q);

// ---- to Cyclone: every policy Cyclone knows is set ----
void to_dds(const DomainParticipantQos& q, dds_qos_t* out);
void to_dds(const TopicQos& q, dds_qos_t* out);
void to_dds(const PublisherQos& q, dds_qos_t* out);
void to_dds(const SubscriberQos& q, dds_qos_t* out);
void to_dds(const DataWriterQos& q, dds_qos_t* out);
void to_dds(const DataReaderQos& q, dds_qos_t* out);

// ---- from Cyclone: the record starts from the OMG defaults and takes
// each policy the dds_qos_t has ----
void from_dds(const dds_qos_t* q, DomainParticipantQos* out);
void from_dds(const dds_qos_t* q, TopicQos* out);
void from_dds(const dds_qos_t* q, PublisherQos* out);
void from_dds(const dds_qos_t* q, SubscriberQos* out);
void from_dds(const dds_qos_t* q, DataWriterQos* out);
void from_dds(const dds_qos_t* q, DataReaderQos* out);
// The group QoS an endpoint's discovery QoS carries (its publisher's or
// subscriber's): the presentation, and the partition names bounded as the
// policy type says (at most 64 names of at most 255 characters; the rest
// cut). Absent policies give the defaults (INSTANCE, no coherent or ordered
// access; no names, the default partition). Overwrites both records without
// releasing what they held.
void group_from_dds(const dds_qos_t* q, PresentationQosPolicy* presentation, PartitionQosPolicy* partition);

}  // namespace DDS::dcps
