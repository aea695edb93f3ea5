// The detail panel: the "Details" page beside the QoS view, with the
// selected entity's status text ("Status Info"), data capture ("Data
// Capture") and latest monitoring statistics ("Detail Info").
//
// The panel owns its current target; a target owns its texts, its capture
// reader QoS, its dynamic type support and its capture reader, so capture
// never reads a registry record. The statistics tree and the status text are
// read from the registry under the monitor's locks at each refresh. Every
// function here runs on the GTK thread.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>

#include "middleware/dcps.h"
#include "monitor/capture_qos.h"
#include "monitor/registry.h"

struct CaptureChannel;

struct detail_info_target {
  DDS::EntityKey_t entity_key;   // of the selected record; octet 12 tells its kind
  char* type_name;               // owned copies of the description's texts, or null
  char* topic_name;
  char* metastring;
  uint8_t typehash[16];
  char* status_message;          // the record's status text when the target was made; owned
  DDS::Subscriber* subscriber;   // the panel's capture subscriber; not owned
  DDS::DataReaderQos reader_qos; // for the capture reader; owned (finalize)
  DDS::TypeSupport* type_support;  // dynamic, from the metastring; owned
  DDS::DataReader* reader;       // the capture reader or null; owned
  CaptureChannel* channel;       // carries the reader's renderings to the GTK thread; one reference owned
};

struct DetailInfo {
  GtkWidget* page;                      // "detail_info_box"; hidden while there is no target
  GtkTreeView* tree_view;               // "detail_info_tree"
  GtkTreeStore* tree_store;             // "detail_info_tree_store": label, value
  GtkTextBuffer* status_buffer;         // of "status_info_textview"
  GtkWidget* capture_box;               // "data_capture_box"; shown for writers and readers
  GtkTextBuffer* capture_buffer;        // of "data_capture_textview"
  GtkSwitch* capture_switch;            // "data_capture_switch"
  GtkLabel* guid_label;                 // "detail_guid_label": the target's RTPS GUID; may be null
  GtkLabel* names_label;                // "detail_names_label": a writer's or reader's topic and type; may be null
  bool ros_names;                       // names_label gives ROS 2 names ("Show ROS 2 names")
  DDS::DomainParticipant* participant;  // the monitor's "zomlet"; not owned
  DDS::Subscriber* subscriber;          // capture subscriber on participant (partitions "" and "*"); owned
  detail_info_target* target;           // owned
};

// Looks the panel's widgets up and creates the capture subscriber on the
// participant "zomlet"; null after logging the first missing piece.
DetailInfo* detail_info_create(GtkBuilder* builder);
// Destroys the current target (stopping its capture) and the capture
// subscriber, then the record (not the widgets).
void detail_info_destroy(DetailInfo* info);

// Targets built from a registry record whose description is set; the caller
// holds description_lock. A participant target carries its key only.
detail_info_target* detail_info_target_create_from_dp_info(const DomainParticipantInfo* record);
detail_info_target* detail_info_target_create_from_dw_info(DetailInfo* info, const DataWriterInfo* record);
detail_info_target* detail_info_target_create_from_dr_info(DetailInfo* info, const DataReaderInfo* record);
// Stops the target's capture and releases everything it owns; null is accepted.
void detail_info_target_destroy(detail_info_target* target);

// DataReaderQos_copy_from_dw_qos (monitor/capture_qos.h) makes the target's
// capture reader QoS from a writer's.

// Makes `target` current and takes ownership of it (null clears and hides
// the panel). Re-targeting the participant already shown keeps the current
// target and destroys the new one.
void detail_info_set_target(DetailInfo* info, detail_info_target* target);
// Refreshes the statistics tree (in place) and the status text of the
// current target; nothing without one.
void detail_info_update(DetailInfo* info);

// "Show ROS 2 names": the topic and type line follows at once.
void detail_info_set_ros_names(DetailInfo* info, bool on);

// The XTypes name of a type kind (low eight bits); "Unknown" for others.
const char* typekind_to_str(uint32_t kind);
