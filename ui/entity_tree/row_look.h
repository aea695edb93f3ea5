// How the entity tree's cells look beyond the texts the store holds: the
// rows of entities that have left (shown with "Show disposed entity") are
// drawn insensitive, greyed in the theme's own colours, and the Status cell
// shows its lines side by side (status_cell.h).
//
// Which rows have left is noted at the end of each refresh, by the store
// node of each row; the cells look it up as they are drawn,
// so drawing costs what is on screen and the refresh writes no cell for it.
//
// Everything here runs on the GTK main thread.
#pragma once
#include <gtk/gtk.h>

#include <unordered_set>

struct EntityInfo;

struct RowLook {
  std::unordered_set<const void*> gone;  // store nodes (iterators' user_data) of rows whose entity left
  GtkTreeView* view = nullptr;
};

// Gives every text column of view a cell function of info's.
void row_look_attach(EntityInfo* info, GtkTreeView* view);
// At the end of a refresh: notes the rows whose entity left, and redraws
// the view when they changed.
void row_look_collect(EntityInfo* info);
// Whether the store row of iter is drawn as gone.
bool row_look_gone(const EntityInfo* info, const GtkTreeIter* store_iter);
