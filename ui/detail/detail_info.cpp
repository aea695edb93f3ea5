// Minimal detail panel: keeps the target and shows or hides its page.
#include "ui/detail/detail_info.h"

#include <new>

#include "app/logger.h"

namespace {

detail_info_target* target_for(const DDS::EntityKey_t& key) {
  auto* target = new (std::nothrow) detail_info_target{};
  if (target != nullptr) target->entity_key = key;
  return target;
}

}  // namespace

DetailInfo* detail_info_create(GtkBuilder* builder) {
  GObject* page = gtk_builder_get_object(builder, "detail_info_box");
  if (!GTK_IS_WIDGET(page)) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "DetailInfo Cannot get detail info page");
    return nullptr;
  }
  auto* info = new (std::nothrow) DetailInfo{};
  if (info == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "DetailInfo Cannot allocate memory");
    return nullptr;
  }
  info->page = GTK_WIDGET(page);
  return info;
}

void detail_info_destroy(DetailInfo* info) {
  if (info == nullptr) return;
  detail_info_target_destroy(info->target);
  delete info;
}

detail_info_target* detail_info_target_create_from_dp_info(const DomainParticipantInfo* record) {
  return target_for(record->key);
}
detail_info_target* detail_info_target_create_from_dw_info(DetailInfo*, const DataWriterInfo* record) {
  return target_for(record->key);
}
detail_info_target* detail_info_target_create_from_dr_info(DetailInfo*, const DataReaderInfo* record) {
  return target_for(record->key);
}

void detail_info_target_destroy(detail_info_target* target) { delete target; }

void detail_info_set_target(DetailInfo* info, detail_info_target* target) {
  if (info == nullptr) {
    detail_info_target_destroy(target);
    return;
  }
  detail_info_target_destroy(info->target);
  info->target = target;
  gtk_widget_set_visible(info->page, target != nullptr);
}

void detail_info_update(DetailInfo*) {}
