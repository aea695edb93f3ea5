// Detail targets: what the panel keeps of a selected registry record, and
// the capture reader QoS derived from it.
#include <cstdlib>
#include <cstring>
#include <new>

#include "middleware/util.h"
#include "ui/detail/data_capture.h"
#include "ui/detail/detail_info.h"

namespace {

// Builds and frees the record copies the panel keeps after a selection. The participant path
// stores only the key; the writer and reader paths also duplicate the description's texts and,
// given a subscriber, prepare a reader QoS. Allocation failure yields null, which the create
// functions pass on to their caller. Each target owns its strings and QoS until the destroy
// function releases them.
detail_info_target* target_for(const DDS::EntityKey_t& key) {
  auto* target = new (std::nothrow) detail_info_target{};
  if (target != nullptr) target->entity_key = key;
  return target;
}

// The copies shared by writer and reader targets; the caller holds
// description_lock, since the intake replaces descriptions at any time.
template <typename Record>
detail_info_target* endpoint_target(const Record* record) {
  detail_info_target* target = target_for(record->key);
  // A record without a description still gives a target, holding just the key; its status message
  // is not copied either.
  if (target == nullptr || record->description == nullptr) return target;
  target->type_name = DDS::string_duplicate(record->description->type_name);
  target->topic_name = DDS::string_duplicate(record->description->topic_name);
  target->metastring = DDS::string_duplicate(record->description->metastring);
  memcpy(target->typehash, record->description->typehash, sizeof target->typehash);
  target->status_message = DDS::string_duplicate(record->status_message);
  return target;
}

void capture_reader_defaults(DetailInfo* info, detail_info_target* target) {
  // Leaving the target's subscriber null marks that no reader QoS was loaded.
  if (info == nullptr || info->subscriber == nullptr) return;
  target->subscriber = info->subscriber;
  DDS::Subscriber::get_default_datareader_qos(info->subscriber, &target->reader_qos);
}

}  // namespace

detail_info_target* detail_info_target_create_from_dp_info(const DomainParticipantInfo* record) {
  return record != nullptr ? target_for(record->key) : nullptr;
}

detail_info_target* detail_info_target_create_from_dw_info(DetailInfo* info, const DataWriterInfo* record) {
  if (record == nullptr) return nullptr;
  detail_info_target* target = endpoint_target(record);
  if (target == nullptr) return nullptr;
  capture_reader_defaults(info, target);
  // A non-null subscriber means the defaults are already in reader_qos. The writer's QoS must be
  // applied after them, or loading the defaults would overwrite it.
  if (target->subscriber != nullptr && record->description != nullptr)
    DataReaderQos_copy_from_dw_qos(&target->reader_qos, &record->description->qos);
  return target;
}

detail_info_target* detail_info_target_create_from_dr_info(DetailInfo* info, const DataReaderInfo* record) {
  if (record == nullptr) return nullptr;
  detail_info_target* target = endpoint_target(record);
  if (target != nullptr) capture_reader_defaults(info, target);
  return target;
}

void detail_info_target_destroy(detail_info_target* target) {
  if (target == nullptr) return;
  free(target->type_name);
  free(target->topic_name);
  free(target->metastring);
  free(target->status_message);
  data_capture_stop(target);
  // Participant targets and those without type support skip this, since creation leaves the
  // pointer null.
  if (target->type_support != nullptr) DDS::DynamicTypeSupport::delete_type_support(target->type_support);
  DDS::DataReaderQos::finalize(&target->reader_qos);
  delete target;
}
