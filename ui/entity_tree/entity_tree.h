// The entity tree: one top-level row per participant, under it one row per
// data writer and data reader, filled from the monitor's registry once a
// second and whenever an option changes; the QoS-match diagnostics run when
// a writer or reader row is inserted; a selection targets the UI controller.
//
// Model stack (from the window definition): entity_tree_store (an
// EntityStore, entity_store.h) -> entity_tree_filter (visible column 9) ->
// entity_tree_sort (column 2, ascending) -> the view entity_tree. Rows are only ever appended; a row's
// EntityId cell (the 35-character key text) is its identity.
//
// Everything here runs on the GTK main thread.
#pragma once
#include <gtk/gtk.h>

#include <vector>

#include "monitor/monitor.h"
#include "monitor/rate_history.h"

// Columns of entity_tree_store.
enum EntityTreeColumn {
  ENTITY_TREE_COL_ENTITY = 0,
  ENTITY_TREE_COL_ENTITY_ID = 1,
  ENTITY_TREE_COL_TYPE = 2,
  ENTITY_TREE_COL_TOPIC = 3,
  ENTITY_TREE_COL_SCOUNT = 4,
  ENTITY_TREE_COL_SSIZE = 5,
  ENTITY_TREE_COL_RCOUNT = 6,
  ENTITY_TREE_COL_RSIZE = 7,
  ENTITY_TREE_COL_STATUS = 8,
  ENTITY_TREE_COL_VISIBLE = 9,
  // A writer's or reader's entry in the row index, from which the store
  // makes its Entity, EntityId, Type and Topic cells (entity_store.h).
  // Before Problems, which only participant rows fill: a row holds a cell
  // for every column up to the last one it has set.
  ENTITY_TREE_COL_ROW = 10,
  ENTITY_TREE_COL_PROBLEMS = 11,
};

struct EntityTreeState;  // row index and refresh scratch (entity_tree_state.h)

struct EntityInfo {
  GtkBuilder* builder;                  // the window's builder; not owned
  GtkTreeStore* store;                  // entity_tree_store
  GtkTreeViewColumn* entity_id_column;  // entity_tree_column_entity_id
  gboolean show_builtin;                // mirrors cb_builtin
  gboolean show_total;                  // mirrors cb_show_total
  gboolean show_disposed;               // mirrors cb_show_disposed
  EntityTreeState* state;               // owned
};

// Finds the tree's widgets and models, sets sort order and filter column,
// gets the monitor (creating it on first use) and connects the store's and
// the check buttons' signals. Null after logging the reason.
EntityInfo* entity_tree_info_create(GtkBuilder* builder);
// Disconnects this record's handlers and frees it; the widgets stay.
void entity_tree_info_destroy(EntityInfo* info);
// Connects handler to "cursor-changed" of entity_tree with data.
void entity_tree_set_on_cursor_changed(EntityInfo* info, GCallback handler, gpointer data);
// "cursor-changed" handler: the row under the cursor becomes the target of
// the zomlet_ui controller `ui` (see zomlet_ui_set_target).
void entity_tree_on_cursor_changed(GtkTreeView* view, gpointer ui);

// Brings the store up to date with the registry; TRUE always. Many rows to
// make (a first refresh on a large domain) are made in parts from idle
// callbacks, so that the main loop draws between them.
gboolean entity_tree_update(EntityInfo* info);
// The same, for the window's timer: the rows are applied in parts whenever
// the refresh takes long, reading and all.
// With rate_samples, the same walk of the registry that reads the tree's
// records also gathers the rate history's samples into it (those
// RateHistory::gather takes, at the registry time *read_ms), so that the
// registry is walked once for both; false when the registry was not read
// (no monitor), *rate_samples then untouched.
bool entity_tree_update_in_steps(EntityInfo* info, std::vector<RateSample>* rate_samples = nullptr,
                                 int64_t* read_ms = nullptr);
// Calls done(data) once every row of the latest refresh is made: at once
// when it is, else after the refresh's last part; never when a later
// refresh overtakes it or the tree is destroyed first. A null done drops
// the one waiting.
void entity_tree_when_applied(EntityInfo* info, void (*done)(gpointer), gpointer data);

// The Problems cell of participant rows: the number of live problems of
// each participant's endpoints, by participant key; a participant left out
// has none and its cell is emptied. Writes only the cells that change.
struct ParticipantProblems {
  DDS::EntityKey_t participant;
  uint32_t count;
};
void entity_tree_set_problem_counts(EntityInfo* info, const std::vector<ParticipantProblems>& counts);

// Puts the view's cursor on the row of key (a writer, reader or
// participant), expanding its participant and scrolling to it; the cursor
// change targets the controller as a click does. False when the row is not
// in the tree or is hidden by the options.
bool entity_tree_select_entity(EntityInfo* info, const DDS::EntityKey_t& key);

// Expands every participant row the view shows, a slice of participants
// per main-loop dispatch (about 15 ms each), until none is left collapsed:
// on a large domain the window draws and takes input meanwhile. Nothing
// when an expansion is under way already.
void entity_tree_expand_all(EntityInfo* info);
// Whether an expansion of entity_tree_expand_all is still under way.
bool entity_tree_expanding(const EntityInfo* info);
// Ends an expansion under way; the rows expanded so far stay so.
void entity_tree_stop_expanding(EntityInfo* info);
// Ends an expansion under way and collapses every row.
void entity_tree_collapse_all(EntityInfo* info);
// Appends "Expand all" (entity_tree_expand_all) and "Collapse all"
// (entity_tree_collapse_all) to a menu of the tree; info: the EntityInfo.
void entity_tree_add_expand_items(GtkMenuShell* menu, gpointer info);

// "toggled" handlers of the four check buttons.
void cb_builtin_toggled(GtkToggleButton* button, gpointer info);
void cb_entity_id_toggled(GtkToggleButton* button, gpointer info);
void cb_show_total_toggled(GtkToggleButton* button, gpointer info);
void cb_show_disposed_toggled(GtkToggleButton* button, gpointer info);

// "row-inserted" handler of entity_tree_store: compares a new writer or
// reader with the alive writers and readers of other participants on the
// same type and topic and marks both rows and records on a conflict.
void entity_tree_on_row_inserted(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer info);

// The description of the writer or reader record of key, or null (no such
// record, no description, or a key of another kind). Caller holds
// description_lock.
const void* get_description(Monitor* monitor, const DDS::EntityKey_t* key);
// Appends the latest diagnostic to the status message of the writer or
// reader record of key; nothing when there is none. Takes description_lock
// for the lookup.
void set_status_message(Monitor* monitor, const DDS::EntityKey_t* key);
