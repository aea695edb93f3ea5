// The QoS view's record, its target and the comparison that decides whether
// a new target needs a rebuild.
#include "ui/qos/qos_tree.h"

#include <new>

#include "app/logger.h"
#include "monitor/monitor.h"
#include "ui/qos/qos_tree_rows.h"
#include "ui/target_kind.h"

namespace {

// Maps a target kind to the monitor's type support, which allocates, frees and serializes
// descriptions of that kind. Null covers both a missing monitor and a kind without a description,
// and callers treat the two alike.
DDS::TypeSupport* description_support(const Monitor* monitor, uint8_t kind) {
  if (monitor == nullptr) return nullptr;
  switch (kind) {
    case TARGET_KIND_PARTICIPANT: return monitor->participant_description_support;
    case TARGET_KIND_WRITER: return monitor->writer_description_support;
    case TARGET_KIND_READER: return monitor->reader_description_support;
    default: return nullptr;
  }
}

// Frees the copy with the support of the kind stored beside it, so kind and target must always
// change together. Both end reset, and a second call finds nothing to free.
void release_target(QosTree* tree, const Monitor* monitor) {
  DDS::TypeSupport* support = description_support(monitor, tree->kind);
  if (support != nullptr && tree->target != nullptr) DDS::TypeSupport::free_sample(support, tree->target);
  tree->target = nullptr;
  tree->kind = TARGET_KIND_NONE;
}

// Copies the two `qos` members into two otherwise empty descriptions and
// compares their encodings: the codec walks the type description, so
// sequences compare by content and padding never counts.
template <typename Description, typename Qos>
bool qos_equal_as(DDS::TypeSupport* support, const void* a, const void* b) {
  // A description also holds fields outside `qos`, such as the entity key. Encoding a and b
  // directly would make two entities with equal policies differ.
  auto* left = static_cast<Description*>(DDS::TypeSupport::alloc_sample(support));
  auto* right = static_cast<Description*>(DDS::TypeSupport::alloc_sample(support));
  // Stays false when an allocation, copy or encoding fails, so a failure costs a rebuild and never
  // keeps outdated rows.
  bool equal = false;
  if (left != nullptr && right != nullptr &&
      Qos::copy(&left->qos, &static_cast<const Description*>(a)->qos) == DDS::RETCODE_OK &&
      Qos::copy(&right->qos, &static_cast<const Description*>(b)->qos) == DDS::RETCODE_OK) {
    DDS::SerializedPayload left_bytes;
    DDS::SerializedPayload right_bytes;
    equal = DDS::TypeSupport::serialize(support, left, &left_bytes) == DDS::RETCODE_OK &&
            DDS::TypeSupport::serialize(support, right, &right_bytes) == DDS::RETCODE_OK &&
            left_bytes.bytes == right_bytes.bytes;
  }
  if (left != nullptr) DDS::TypeSupport::free_sample(support, left);
  if (right != nullptr) DDS::TypeSupport::free_sample(support, right);
  return equal;
}

}  // namespace

bool qos_tree_qos_equal(uint8_t kind, const void* a, const void* b) {
  // While nothing is held the target is null, so the first sample counts as different and gets its
  // rows.
  if (a == nullptr || b == nullptr) return false;
  DDS::TypeSupport* support = description_support(zomlet_monitor_get_instance(), kind);
  if (support == nullptr) return false;
  switch (kind) {
    case TARGET_KIND_PARTICIPANT:
      return qos_equal_as<DDSMonitoring::DomainParticipantDescription, DDS::DomainParticipantQos>(support, a, b);
    case TARGET_KIND_WRITER:
      return qos_equal_as<DDSMonitoring::DataWriterDescription, DDS::DataWriterQos>(support, a, b);
    case TARGET_KIND_READER:
      return qos_equal_as<DDSMonitoring::DataReaderDescription, DDS::DataReaderQos>(support, a, b);
    default:
      return false;
  }
}

QosTree* qos_tree_info_create(GtkBuilder* builder) {
  GObject* view = builder != nullptr ? gtk_builder_get_object(builder, "qos_tree") : nullptr;
  // The type check is false for null too, so a null builder and a missing object end here as well.
  if (!GTK_IS_TREE_VIEW(view)) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "QosTree Cannot get qos treeview from builder");
    return nullptr;
  }
  auto* tree = new (std::nothrow) QosTree{};
  if (tree == nullptr) return nullptr;
  tree->builder = builder;
  tree->view = GTK_TREE_VIEW(view);
  tree->kind = TARGET_KIND_NONE;
  return tree;
}

void qos_tree_info_destroy(QosTree* tree) {
  if (tree == nullptr) return;
  // Needs the monitor to be still there, because its support frees the copy.
  release_target(tree, zomlet_monitor_get_instance());
  delete tree;
}

void qos_tree_set_target(QosTree* tree, uint8_t kind, void* sample) {
  if (tree == nullptr) return;
  const Monitor* monitor = zomlet_monitor_get_instance();
  const bool known = description_support(monitor, kind) != nullptr;
  // Must run before the release below, since it reads the held copy. Going from one writer to
  // another with equal QoS gives false: the copy is swapped but the rows stay.
  const bool changed = tree->kind != kind || !known || !qos_tree_qos_equal(kind, tree->target, sample);
  release_target(tree, monitor);
  if (known) {
    tree->kind = kind;
    tree->target = sample;
  }
  // For an unknown kind the release has left no kind and a null target, which empties the tree.
  if (changed) update_tree(tree->view, tree->kind, tree->target);
}
