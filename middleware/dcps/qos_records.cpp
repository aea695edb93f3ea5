// copy and finalize of the six QoS records. The sequences they hold (topic
// and group data, partition names, data representations) and each sequence's
// buffer and strings are allocated with malloc, as a type support's samples.
#include <cstdlib>
#include <cstring>

#include "middleware/dcps.h"
#include "middleware/dcps/qos_util.h"

namespace DDS {

namespace dcps {

// Copies and frees the QoS records that own heap memory. A copy runs through copy_record: it takes
// a shallow copy of the source, deepen swaps the borrowed sequence pointers for fresh ones, and
// then the destination is finalized and overwritten. A failed allocation therefore leaves the
// destination as it was. The sequence helpers see every sequence as an untyped object with buffer,
// length and maximum, and string sequences own one more level below the buffer. Memory comes from
// calloc and strdup and goes back through free, so new and delete must not be mixed in.
void free_sequence(UntypedSequence* seq) {
  if (seq == nullptr) return;
  std::free(seq->buffer);
  std::free(seq);
}

// The strings go before the buffer that holds their pointers. Null slots need no test because free
// ignores null, which lets a half-filled copy be released here too.
void free_string_sequence(Sequence<char*>* seq) {
  if (seq == nullptr) return;
  for (uint32_t i = 0; i < seq->length && seq->buffer != nullptr; ++i) std::free(seq->buffer[i]);
  free_sequence(reinterpret_cast<UntypedSequence*>(seq));
}

// The zeroed memory matters: with length 0 the buffer stays null, and in a string sequence every
// slot starts as null. Returns null when either allocation fails, with nothing left behind.
UntypedSequence* make_sequence(uint32_t length, size_t element_size) {
  auto* seq = static_cast<UntypedSequence*>(std::calloc(1, sizeof(UntypedSequence)));
  if (seq == nullptr) return nullptr;
  if (length > 0) {
    seq->buffer = std::calloc(length, element_size);
    if (seq->buffer == nullptr) {
      std::free(seq);
      return nullptr;
    }
  }
  seq->length = length;
  seq->maximum = length;
  return seq;
}

// A null source is a success that gives a null copy. The copy's maximum is the source's length,
// not its maximum, and a source with length 3 but no buffer gives three zeroed elements.
bool copy_plain_sequence(const UntypedSequence* src, size_t element_size, UntypedSequence** dst) {
  *dst = nullptr;
  if (src == nullptr) return true;
  UntypedSequence* seq = make_sequence(src->length, element_size);
  if (seq == nullptr) return false;
  if (src->length > 0 && src->buffer != nullptr) std::memcpy(seq->buffer, src->buffer, src->length * element_size);
  *dst = seq;
  return true;
}

// Works like copy_plain_sequence but duplicates each string. A null entry stays null in the copy,
// so positions and length match the source.
bool copy_string_sequence(const Sequence<char*>* src, Sequence<char*>** dst) {
  *dst = nullptr;
  if (src == nullptr) return true;
  auto* seq = reinterpret_cast<Sequence<char*>*>(make_sequence(src->length, sizeof(char*)));
  if (seq == nullptr) return false;
  for (uint32_t i = 0; i < src->length; ++i) {
    const char* text = src->buffer != nullptr ? src->buffer[i] : nullptr;
    if (text == nullptr) continue;
    seq->buffer[i] = strdup(text);
    // Slots not reached yet are still null, so the whole sequence can be released at any point of
    // the loop.
    if (seq->buffer[i] == nullptr) {
      free_string_sequence(seq);
      return false;
    }
  }
  *dst = seq;
  return true;
}

}  // namespace dcps

namespace {

using dcps::copy_plain_sequence;
using dcps::copy_string_sequence;

// Writes the destination only on success. After a failure the member still holds the source's
// pointer, which is how release_partial knows that it was not copied.
template <typename T>
bool copy_octets(const Sequence<T>* src, Sequence<T>** dst) {
  UntypedSequence* out = nullptr;
  if (!copy_plain_sequence(reinterpret_cast<const UntypedSequence*>(src), sizeof(T), &out)) return false;
  *dst = reinterpret_cast<Sequence<T>*>(out);
  return true;
}

// Takes the pointer by reference and clears it, so finalizing the same record twice frees nothing
// twice.
template <typename T>
void free_plain(Sequence<T>*& seq) {
  dcps::free_sequence(reinterpret_cast<UntypedSequence*>(seq));
  seq = nullptr;
}

void free_strings(Sequence<char*>*& seq) {
  dcps::free_string_sequence(seq);
  seq = nullptr;
}

// Deep copies of the owned members of each record into a shallow copy.
bool deepen(TopicQos* q) {
  // Each member is both source and destination: its old pointer is passed by value before the call
  // overwrites the member. The && stops at the first failure.
  return copy_octets(q->topic_data.value, &q->topic_data.value) &&
         copy_octets(q->data_representation.value, &q->data_representation.value);
}
bool deepen(DataWriterQos* q) { return copy_octets(q->data_representation.value, &q->data_representation.value); }
bool deepen(DataReaderQos* q) { return copy_octets(q->data_representation.value, &q->data_representation.value); }
template <typename GroupQos>
bool deepen_group(GroupQos* q) {
  // When the names fail to copy, copy_string_sequence has already set the member to null. It then
  // differs from the source's pointer, and freeing it does nothing.
  return copy_string_sequence(q->partition.name, &q->partition.name) &&
         copy_octets(q->group_data.value, &q->group_data.value);
}

// A failed deepen leaves some members copied and others still borrowed from
// the source: release only the copied ones.
void release_partial(TopicQos* q, const TopicQos* src) {
  if (q->topic_data.value != src->topic_data.value) free_plain(q->topic_data.value);
  if (q->data_representation.value != src->data_representation.value) free_plain(q->data_representation.value);
}
template <typename GroupQos>
void release_partial_group(GroupQos* q, const GroupQos* src) {
  if (q->partition.name != src->partition.name) free_strings(q->partition.name);
  if (q->group_data.value != src->group_data.value) free_plain(q->group_data.value);
}

// The destination must hold a valid record, since finalize frees the sequences it points to. The
// functions are passed in because the records own different members.
template <typename Q, typename Deepen, typename Partial>
int32_t copy_record(Q* dst, const Q* src, Deepen deepen_fn, Partial partial_fn) {
  if (dst == nullptr || src == nullptr) return RETCODE_BAD_PARAMETER;
  // Without this test a self-copy would end up freeing its own source.
  if (dst == src) return RETCODE_OK;
  Q tmp = *src;
  if (!deepen_fn(&tmp)) {
    partial_fn(&tmp, src);
    return RETCODE_OUT_OF_RESOURCES;
  }
  // Runs only after the deep copy has succeeded; from here on nothing can fail.
  Q::finalize(dst);
  *dst = tmp;
  return RETCODE_OK;
}

}  // namespace

int32_t DomainParticipantQos::copy(DomainParticipantQos* dst, const DomainParticipantQos* src) {
  // This record is copied by plain assignment and its finalize releases nothing.
  if (dst == nullptr || src == nullptr) return RETCODE_BAD_PARAMETER;
  *dst = *src;
  return RETCODE_OK;
}
int32_t DomainParticipantQos::finalize(DomainParticipantQos* qos) {
  return qos == nullptr ? RETCODE_BAD_PARAMETER : RETCODE_OK;
}

int32_t TopicQos::copy(TopicQos* dst, const TopicQos* src) {
  return copy_record(dst, src, [](TopicQos* q) { return deepen(q); }, release_partial);
}
int32_t TopicQos::finalize(TopicQos* qos) {
  if (qos == nullptr) return RETCODE_BAD_PARAMETER;
  free_plain(qos->topic_data.value);
  free_plain(qos->data_representation.value);
  return RETCODE_OK;
}

int32_t PublisherQos::copy(PublisherQos* dst, const PublisherQos* src) {
  return copy_record(dst, src, [](PublisherQos* q) { return deepen_group(q); },
                     [](PublisherQos* q, const PublisherQos* s) { release_partial_group(q, s); });
}
int32_t PublisherQos::finalize(PublisherQos* qos) {
  if (qos == nullptr) return RETCODE_BAD_PARAMETER;
  free_strings(qos->partition.name);
  free_plain(qos->group_data.value);
  return RETCODE_OK;
}

int32_t SubscriberQos::copy(SubscriberQos* dst, const SubscriberQos* src) {
  return copy_record(dst, src, [](SubscriberQos* q) { return deepen_group(q); },
                     [](SubscriberQos* q, const SubscriberQos* s) { release_partial_group(q, s); });
}
int32_t SubscriberQos::finalize(SubscriberQos* qos) {
  if (qos == nullptr) return RETCODE_BAD_PARAMETER;
  free_strings(qos->partition.name);
  free_plain(qos->group_data.value);
  return RETCODE_OK;
}

int32_t DataWriterQos::copy(DataWriterQos* dst, const DataWriterQos* src) {
  // Only one member is deep-copied here, so on failure it is still borrowed from the source and
  // there is nothing to release.
  return copy_record(dst, src, [](DataWriterQos* q) { return deepen(q); }, [](DataWriterQos*, const DataWriterQos*) {});
}
int32_t DataWriterQos::finalize(DataWriterQos* qos) {
  if (qos == nullptr) return RETCODE_BAD_PARAMETER;
  free_plain(qos->data_representation.value);
  return RETCODE_OK;
}

int32_t DataReaderQos::copy(DataReaderQos* dst, const DataReaderQos* src) {
  return copy_record(dst, src, [](DataReaderQos* q) { return deepen(q); }, [](DataReaderQos*, const DataReaderQos*) {});
}
int32_t DataReaderQos::finalize(DataReaderQos* qos) {
  if (qos == nullptr) return RETCODE_BAD_PARAMETER;
  free_plain(qos->data_representation.value);
  return RETCODE_OK;
}

}  // namespace DDS
