// The selection handler: the row under the cursor becomes the controller's
// target. It can run in the middle of a refresh (a store change that hides
// the cursor row moves the cursor at once); the refresh holds no monitor
// lock then.
#include <cstring>

#include "app/logger.h"
#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "ui/target_kind.h"
#include "ui/zomlet_ui.h"

void entity_tree_on_cursor_changed(GtkTreeView* view, gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(view, &path, nullptr);
  if (path == nullptr) return;
  // The sort and filter models hand the read down to the store.
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  gchar* entity_id = nullptr;
  if (model != nullptr && gtk_tree_model_get_iter(model, &iter, path))
    gtk_tree_model_get(model, &iter, ENTITY_TREE_COL_ENTITY_ID, &entity_id, -1);
  gtk_tree_path_free(path);
  DDS::EntityKey_t key{};
  if (entity_id != nullptr) entity_key_fromstr(&key, entity_id);
  g_free(entity_id);

  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) return;
  ZomletUiHandoff handoff{};
  bool changed = false;
  {
    MonitorLockGuard guard(&monitor->description_lock);
    const RegistryRecord found = registry_find(monitor, &key);
    const void* record = found.record;
    const uint8_t kind = static_cast<uint8_t>(found.kind);
    if (found.kind == EntityKind::none)
      ZLOG(DDS::LOG_LEVEL_WARN, "Cannot update entity info: Unknown kind");
    else if (record == nullptr)
      ZLOG(DDS::LOG_LEVEL_WARN, "Cannot get %s", found.kind == EntityKind::participant ? "DomainParticipantInfo"
                                                 : found.kind == EntityKind::writer    ? "DataWriterInfo"
                                                                                       : "DataReaderInfo");
    if (record != nullptr) changed = zomlet_ui_set_target_locked(ui, monitor, kind, record, &handoff);
  }
  if (changed) zomlet_ui_set_target_finish(ui, &handoff);
}

bool entity_tree_select_entity(EntityInfo* info, const DDS::EntityKey_t& key) {
  if (info == nullptr || info->builder == nullptr) return false;
  GObject* object = gtk_builder_get_object(info->builder, "entity_tree");
  if (!GTK_IS_TREE_VIEW(object)) return false;
  GtkTreeView* view = GTK_TREE_VIEW(object);
  GtkTreeModel* sort = gtk_tree_view_get_model(view);
  if (!GTK_IS_TREE_MODEL_SORT(sort)) return false;
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  if (!GTK_IS_TREE_MODEL_FILTER(filter)) return false;

  // Rows hang under the participant of their GUID prefix.
  DDS::EntityKey_t participant{};
  memcpy(participant.value, key.value, 12);
  ParticipantRow* parent = info->state->rows.find_participant(participant);
  if (parent == nullptr) return false;
  const bool is_participant = entity_key_kind(&key) == EntityKind::participant;
  ChildRow* child = is_participant ? nullptr : info->state->rows.find_child(parent->position, key);
  if (!is_participant && child == nullptr) return false;
  // The filter is asked about the parent first: it answers with a critical
  // for the children of a row it hides.
  GtkTreeIter filtered, sorted;
  if (!gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &parent->iter))
    return false;
  if (child != nullptr &&
      !gtk_tree_model_filter_convert_child_iter_to_iter(GTK_TREE_MODEL_FILTER(filter), &filtered, &child->iter))
    return false;
  if (!gtk_tree_model_sort_convert_child_iter_to_iter(GTK_TREE_MODEL_SORT(sort), &sorted, &filtered)) return false;
  GtkTreePath* path = gtk_tree_model_get_path(sort, &sorted);
  gtk_tree_view_expand_to_path(view, path);
  gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
  gtk_tree_view_scroll_to_cell(view, path, nullptr, TRUE, 0.5f, 0.0f);
  gtk_tree_path_free(path);
  return true;
}
