// The UI controller: finds and applies the style sheet, initialises GTK,
// builds the window from BUILDER_STRING, owns the entity tree, the QoS view,
// the detail panel and the Problems page, refreshes them once a second and
// holds the entity currently selected (the target).
//
// Use from the main thread, in this order: zomlet_ui_create,
// zomlet_ui_start (returns when the window is closed), zomlet_ui_destroy.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "middleware/dcps.h"

struct EntityInfo;
struct QosTree;
struct DetailInfo;
struct ProblemsPage;
struct ProblemsAnalysis;
struct detail_info_target;
struct Monitor;
class RateHistory;
struct RatePlot;
struct RateSample;

struct zomlet_ui {
  GtkBuilder* builder;                  // owns every widget; lives until the process ends
  EntityInfo* entity_tree;              // owned
  QosTree* qos_tree;                    // owned
  DetailInfo* detail_info;              // owned
  ProblemsPage* problems;               // owned
  ProblemsAnalysis* problems_analysis;  // owned; what the page was last worked out from
  DDS::DomainParticipant* participant;  // the monitor's "zomlet" participant; not owned
  DDS::Subscriber* subscriber;          // default-QoS subscriber on participant; owned
  uint8_t target_kind;                  // ui/target_kind.h
  const void* target;                   // registry record shown; only to recognise a repeated selection
  RateHistory* rate_history;            // owned; every endpoint's recent rates, sampled at each refresh
  RatePlot* rate_plot;                  // owned; null when the window has no plot
  // The refresh under way: its next step's idle source (0 when none is
  // waiting), the time its steps took so far, and who hears when it is done.
  guint refresh_step;
  double refresh_busy_ms;
  std::vector<RateSample>* rate_samples;  // owned; the statistics the refresh records, from rate_samples_from on
  size_t rate_samples_from;
  int64_t rate_samples_ms;  // registry clock when they were read
  bool rate_samples_read;   // by the entity tree's reading of this refresh
  void (*on_refreshed)(gpointer data, double busy_ms);
  gpointer on_refreshed_data;
};

// The refresh's step that records every endpoint's rates (takes both
// monitor locks) and redraws the plot.
void zomlet_ui_record_rates(zomlet_ui* ui);

// Null after logging the reason (the views made so far are destroyed).
zomlet_ui* zomlet_ui_create();
// Refreshes every second and runs the GTK main loop until the window is
// destroyed.
void zomlet_ui_start(zomlet_ui* ui);
// The one-second refresh of every view, as zomlet_ui_start's timer runs it:
// the entity tree now (its rows in parts when there are many to make), then
// from idle callbacks, each in a main-loop dispatch of its own so that the
// window draws and takes input between them, the rates and the detail
// panel, and once the tree's rows are all made the Problems page. A refresh
// still under way is overtaken: its remaining steps are dropped.
void zomlet_ui_refresh(zomlet_ui* ui);
// Drops the remaining steps of the refresh under way.
void zomlet_ui_stop_refresh(zomlet_ui* ui);
// Destroys the views and the subscriber, then the record; null is ignored.
// The builder and its widgets stay.
void zomlet_ui_destroy(zomlet_ui* ui);

// Routes one registry record (kind 1 DomainParticipantInfo, 2
// DataWriterInfo, 3 DataReaderInfo) to the QoS view and the detail panel;
// nothing when it is the current target. Takes description_lock.
void zomlet_ui_set_target(zomlet_ui* ui, uint8_t kind, const void* record);

// zomlet_ui_set_target in two halves, for a caller that already holds
// description_lock for its own look-up (description_lock is not recursive).
struct ZomletUiHandoff {
  uint8_t kind;
  void* description;           // the copy for the QoS view
  detail_info_target* detail;  // the detail panel's target
};
// With description_lock held: copies the record's description and builds
// the detail target, and makes the record the target. False when it
// already is (nothing was copied).
bool zomlet_ui_set_target_locked(zomlet_ui* ui, Monitor* monitor, uint8_t kind, const void* record,
                                 ZomletUiHandoff* handoff);
// After description_lock has been released: hands both to the views.
void zomlet_ui_set_target_finish(zomlet_ui* ui, ZomletUiHandoff* handoff);
