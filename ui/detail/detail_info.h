// The detail panel: the "Details" page beside the QoS view, with the
// selected entity's status text, data capture and statistics.
//
// For now the panel keeps the target it is given and shows its page; the
// statistics tree, the status text and data capture come with the detail
// panel's own work.
#pragma once
#include <gtk/gtk.h>

#include "monitor/registry.h"

struct detail_info_target {
  DDS::EntityKey_t entity_key;  // of the selected record
};

struct DetailInfo {
  GtkWidget* page;  // "detail_info_box"; hidden while there is no target
  detail_info_target* target;  // owned
};

// Null after logging when the page is missing.
DetailInfo* detail_info_create(GtkBuilder* builder);
// Destroys the current target, then the record.
void detail_info_destroy(DetailInfo* info);

// Targets built from a registry record; the caller holds description_lock.
detail_info_target* detail_info_target_create_from_dp_info(const DomainParticipantInfo* record);
detail_info_target* detail_info_target_create_from_dw_info(DetailInfo* info, const DataWriterInfo* record);
detail_info_target* detail_info_target_create_from_dr_info(DetailInfo* info, const DataReaderInfo* record);
// Null is accepted.
void detail_info_target_destroy(detail_info_target* target);

// Makes `target` current and takes ownership of it (null clears the panel).
void detail_info_set_target(DetailInfo* info, detail_info_target* target);
// Refreshes the current target's statistics and status text.
void detail_info_update(DetailInfo* info);
