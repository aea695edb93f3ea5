// Private to the detail panel and its tests: the statistics tree and the
// status text.
#pragma once
#include <gtk/gtk.h>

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
