// How the entity tree's cells look beyond the texts the store holds: the
// rows of entities that have left (shown with "Show disposed entity") are
// drawn insensitive, greyed in the theme's own colours, the Status cell
// shows its lines side by side (status_cell.h), and with "Show ROS 2 names"
// the Type and Topic cells show ROS 2 names (monitor/ros_names.h) while the
// store keeps the DDS names, which the diagnostics compare.
//
// Which rows have left is noted at the end of each refresh, by the store
// node of each row; the cells look it up as they are drawn,
// so drawing costs what is on screen and the refresh writes no cell for it.
//
// Everything here runs on the GTK main thread.
#pragma once
#include <gtk/gtk.h>

#include <string>
#include <unordered_set>

struct EntityInfo;

struct RowLook {
  std::unordered_set<const void*> gone;  // store nodes (iterators' user_data) of rows whose entity left
  GtkTreeView* view = nullptr;
  bool ros_names = false;
};

// Gives every text column of view a cell function of info's.
void row_look_attach(EntityInfo* info, GtkTreeView* view);
// At the end of a refresh: notes the rows whose entity left, and redraws
// the view when they changed.
void row_look_collect(EntityInfo* info);
// "Show ROS 2 names": redraws, and filters again when a filter text is
// typed (it is matched against the names shown).
void entity_tree_set_ros_names(EntityInfo* info, bool on);
bool entity_tree_ros_names(const EntityInfo* info);
// A Type or Topic cell's text as shown.
std::string row_look_shown(const EntityInfo* info, int column, const char* text);
// Whether the store row of iter is drawn as gone.
bool row_look_gone(const EntityInfo* info, const GtkTreeIter* store_iter);
