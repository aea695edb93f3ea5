// Private to the QoS view and its tests: the rows of one description's QoS.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>

// Rebuilds the view's store from a description of target kind `kind`: clear,
// the rows of the kind in order, expand all. A view whose model is not a tree
// store gets "store is NULL\n" on stderr and stays as it is.
void update_tree(GtkTreeView* view, uint8_t kind, const void* sample);
// Leaves `iter` on the child of `parent` (null: top level) labelled `label`,
// appended when there is none, and sets its two columns (a null value leaves
// the cell empty).
void update_qos_value(GtkTreeStore* store, const char* label, const char* value, GtkTreeIter* iter,
                      GtkTreeIter* parent);
// Whether two descriptions of target kind `kind` have equal `qos` members,
// compared value by value through the type (never as raw memory: the records
// hold sequence pointers and padding).
bool qos_tree_qos_equal(uint8_t kind, const void* a, const void* b);
