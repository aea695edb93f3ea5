// The QoS view: the QoS policies of the selected entity in the "qos_tree"
// view (two string columns of "qos_tree_store": label, value).
//
// The view holds its own deep copy of the entity's description, taken at the
// moment of selection; it is not refreshed by the timer. Setting a target of
// the same kind whose `qos` member equals the one shown leaves the rows, their
// expansion and the selection untouched; any other target rebuilds the tree,
// fully expanded. Everything runs on the GTK thread.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>

struct QosTree {
  GtkBuilder* builder;  // the window's builder; not owned
  GtkTreeView* view;    // "qos_tree"
  uint8_t kind;         // target kind of `target` (ui/target_kind.h); 0 while there is none
  void* target;         // the held description copy; owned
};

// Null after logging "QosTree Cannot get qos treeview from builder" when the
// builder has no GtkTreeView "qos_tree".
QosTree* qos_tree_info_create(GtkBuilder* builder);
// Releases the held copy through the monitor's description support of its
// kind, then the record (not the builder or its widgets).
void qos_tree_info_destroy(QosTree* tree);
// Takes ownership of `sample` (a description of target kind `kind`, 1, 2 or
// 3, cloned with the monitor's support for that kind) and shows it. The
// previously held copy is released. Null tree: nothing. Another kind: the held
// copy is released, nothing is held and the tree is emptied; `sample` stays
// the caller's, since no support is known for it.
void qos_tree_set_target(QosTree* tree, uint8_t kind, void* sample);
