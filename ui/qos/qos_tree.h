// The QoS view: the QoS policies of the selected entity in the "qos_tree"
// view. Holds its own deep copy of the entity's description, taken at the
// moment of selection.
//
// For now the view only keeps the copy it is given; rendering the policies
// into qos_tree_store comes with the QoS view's own work.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>

struct QosTree {
  GtkBuilder* builder;  // the window's builder; not owned
  GtkTreeView* view;    // "qos_tree"
  uint8_t kind;         // target kind of `target`; 0 while there is none
  void* target;         // the held description copy; owned
};

// Null after logging when "qos_tree" is missing.
QosTree* qos_tree_info_create(GtkBuilder* builder);
// Releases the held copy through the monitor's description support of its
// kind, then the record.
void qos_tree_info_destroy(QosTree* tree);
// Takes ownership of `sample` (a description of target kind `kind`, cloned
// with the monitor's support for that kind) and shows it. Null tree: nothing.
void qos_tree_set_target(QosTree* tree, uint8_t kind, void* sample);
