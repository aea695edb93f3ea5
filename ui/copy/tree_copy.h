// Copying from the window's tree views: a right-click on a row offers "Copy
// value" (the cell under the pointer), "Copy row" (every shown cell of the
// row, tab-separated) and, where the rows carry one, "Copy key" (the
// entity's key text), then any items the view adds; Ctrl+C copies the row
// under the cursor. Texts are
// the ones the view shows (through its cell functions), put on the
// clipboard (CLIPBOARD selection).
//
// Everything here runs on the GTK main thread.
#pragma once
#include <gtk/gtk.h>

#include <string>

// Gives view the menu and the key. key_column: the model column holding
// the row's key text, or -1 when its rows have none.
void tree_copy_attach(GtkTreeView* view, int key_column);

// Items of the view's own below the copy items (after a separator): items
// runs as the menu opens and appends them to menu. One per view.
using TreeMenuItems = void (*)(GtkMenuShell* menu, gpointer data);
void tree_copy_add_items(GtkTreeView* view, TreeMenuItems items, gpointer data);

// The texts the menu copies for the row at path of the view's model.
std::string tree_copy_value(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn* column);
std::string tree_copy_row(GtkTreeView* view, GtkTreePath* path);
// Empty when the view has no key column.
std::string tree_copy_key(GtkTreeView* view, GtkTreePath* path);
// What Ctrl+C does: the row under the cursor onto the clipboard; false
// without a cursor.
bool tree_copy_cursor_row(GtkTreeView* view);
