// Minimal QoS view: keeps the selected description; no rendering yet.
#include "ui/qos/qos_tree.h"

#include <new>

#include "app/logger.h"
#include "monitor/monitor.h"
#include "ui/target_kind.h"

namespace {

DDS::TypeSupport* description_support(const Monitor* monitor, uint8_t kind) {
  if (monitor == nullptr) return nullptr;
  switch (kind) {
    case TARGET_KIND_PARTICIPANT: return monitor->participant_description_support;
    case TARGET_KIND_WRITER: return monitor->writer_description_support;
    case TARGET_KIND_READER: return monitor->reader_description_support;
    default: return nullptr;
  }
}

void release_target(QosTree* tree) {
  DDS::TypeSupport* support = description_support(zomlet_monitor_get_instance(), tree->kind);
  if (support != nullptr && tree->target != nullptr) DDS::TypeSupport::free_sample(support, tree->target);
  tree->target = nullptr;
  tree->kind = TARGET_KIND_NONE;
}

}  // namespace

QosTree* qos_tree_info_create(GtkBuilder* builder) {
  GObject* view = gtk_builder_get_object(builder, "qos_tree");
  if (!GTK_IS_TREE_VIEW(view)) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "QosTree Cannot get QoS tree object");
    return nullptr;
  }
  auto* tree = new (std::nothrow) QosTree{};
  if (tree == nullptr) return nullptr;
  tree->builder = builder;
  tree->view = GTK_TREE_VIEW(view);
  return tree;
}

void qos_tree_info_destroy(QosTree* tree) {
  if (tree == nullptr) return;
  release_target(tree);
  delete tree;
}

void qos_tree_set_target(QosTree* tree, uint8_t kind, void* sample) {
  if (tree == nullptr) return;
  release_target(tree);
  tree->kind = kind;
  tree->target = sample;
}
