/*
 * Drains a built-in discovery reader into plain records that a test can keep after the loan is
 * returned. The reader's name, not its type, selects how the untyped sample is cast, so the name
 * passed in must belong to that reader. Records are appended in the order taken, and the lookup by
 * handle relies on this order to give the newest state of an entity.
 */
#include "builtin_samples.h"

#include <cstring>

namespace dcps_test {

namespace {

// A missing sequence or buffer gives an empty list. A null entry becomes an empty string, so the
// count and the positions stay those of the sequence.
std::vector<std::string> names_of(const DDS::PartitionQosPolicy& partition) {
  std::vector<std::string> names;
  const DDS::Sequence<char*>* seq = partition.name;
  for (uint32_t i = 0; seq != nullptr && seq->buffer != nullptr && i < seq->length; ++i)
    names.emplace_back(seq->buffer[i] != nullptr ? seq->buffer[i] : "");
  return names;
}

}  // namespace

std::vector<Seen> take_builtin(DDS::DataReader* reader, const char* reader_name) {
  std::vector<Seen> out;
  DDS::DataSeq* data = DDS::DataSeq::create(0);
  DDS::SampleInfoSeq* infos = DDS::SampleInfoSeq::create(0);
  const std::string name = reader_name;
  // Any result other than OK ends the loop, be it no more data or an error. Each round returns its
  // loan before the next take reuses the two sequences.
  while (DDS::DataReader::take(reader, data, infos, DDS::LENGTH_UNLIMITED, DDS::ANY_SAMPLE_STATE,
                               DDS::ANY_VIEW_STATE, DDS::ANY_INSTANCE_STATE) == DDS::RETCODE_OK) {
    for (int32_t i = 0; i < DDS::SampleInfoSeq::length(infos); ++i) {
      const DDS::SampleInfo* info = DDS::SampleInfoSeq::get(infos, i);
      Seen s{};
      s.handle = info->instance_handle;
      s.valid = info->valid_data;
      s.state = info->instance_state;
      void* sample = DDS::DataSeq::get(data, i);
      if (sample != nullptr && name == "dds_BuiltinParticipant") {
        s.user_data = static_cast<DDS::ParticipantBuiltinTopicData*>(sample)->user_data;
      } else if (sample != nullptr && name == "dds_BuiltinPublications") {
        auto* p = static_cast<DDS::PublicationBuiltinTopicData*>(sample);
        s.topic_name = p->topic_name;
        s.type_name = p->type_name;
        s.participant_key = p->participant_key;
        s.writer_qos = p->qos;
        // The record outlives the loan, so it must not keep a pointer to a list that belongs to
        // the sample.
        s.writer_qos.data_representation.value = nullptr;
        s.partitions = names_of(p->partition);
        s.presentation = p->presentation;
      } else if (sample != nullptr && name == "dds_BuiltinSubscriptions") {
        auto* p = static_cast<DDS::SubscriptionBuiltinTopicData*>(sample);
        s.topic_name = p->topic_name;
        s.type_name = p->type_name;
        s.participant_key = p->participant_key;
        s.reader_qos = p->qos;
        s.reader_qos.data_representation.value = nullptr;
        s.partitions = names_of(p->partition);
        s.presentation = p->presentation;
      }
      out.push_back(s);
    }
    DDS::DataReader::return_loan(reader, data, infos);
  }
  DDS::DataSeq::destroy(data);
  DDS::SampleInfoSeq::destroy(infos);
  return out;
}

// The scan does not stop at the first match, so the last one wins. The pointer refers into the
// vector and is valid only until the vector grows or goes away.
const Seen* find_seen(const std::vector<Seen>& seen, const DDS::InstanceHandle_t& handle) {
  const Seen* found = nullptr;
  for (const Seen& s : seen) {
    if (std::memcmp(s.handle.value, handle.value, 16) == 0) found = &s;
  }
  return found;
}

}  // namespace dcps_test
