// The entity tree's Host column ("Show host", off at start): where each
// participant runs, as its discovery announced it (monitor/
// participant_identity.h), on participant rows; empty on writers and
// readers, which run where their participant does.
//
// The column has no model column: the texts are kept here by the store
// node of each participant row, gathered at the end of each refresh while
// the column is shown (one look-up per participant under description_lock),
// and a cell function draws them. Rows are not sorted by it.
//
// GTK main thread only.
#pragma once
#include <gtk/gtk.h>

#include <string>
#include <unordered_map>

struct EntityInfo;

struct HostColumn {
  GtkTreeViewColumn* column = nullptr;  // entity_tree_column_host; null when the window has none
  int index = -1;                       // its place among the view's columns
  std::unordered_map<const void*, std::string> texts;  // by store node, valid UTF-8
};

// Finds the column in view and gives it its cell function.
void host_column_attach(EntityInfo* info, GtkTreeView* view);
// At the end of a refresh: the texts of the participants, while shown.
void host_column_collect(EntityInfo* info);
// "Show host": shows or hides the column, with its texts at once.
void entity_tree_set_host_column(EntityInfo* info, bool on);
// The text of the participant row of store_iter ("" for others).
std::string host_column_text(const EntityInfo* info, const GtkTreeIter* store_iter);
