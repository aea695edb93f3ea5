// Private to the detail panel and its tests: the statistics tree and the
// status text.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "ui/detail/detail_info.h"

// Writes the target's latest statistics into the store, in place (rows are
// found by label and never removed). Takes description_lock, then
// statistics_lock, for the whole refresh.
void detail_info_tree_update(GtkTreeStore* store, const detail_info_target* target);
// Sets the status text: "Disposed", the record's diagnostics, or "OK".
// Takes description_lock.
void detail_info_update_status_message(GtkTextBuffer* buffer, const detail_info_target* target);
// Leaves `iter` on the child of `parent` (null: top level) labelled `label`,
// inserted as the last child when there is none, and sets its two columns.
void update_value(GtkTreeStore* store, const char* label, const char* value, GtkTreeIter* iter,
                  GtkTreeIter* parent);

// "14:03:12, 2 min 5 s ago": when an entity left (registry clock
// departed_ms), by the registry clock now_ms and the wall clock wall_now,
// in local time.
std::string departure_text(int64_t departed_ms, int64_t now_ms, time_t wall_now);
// The "departed" row, first of the tree, while the record's entity has
// left (departed_ms not 0); removed when it has come back.
void departure_row(GtkTreeStore* store, int64_t departed_ms);
