// The selection handler: the row under the cursor becomes the controller's
// target. It can run in the middle of a refresh (a store change that hides
// the cursor row moves the cursor at once); the refresh holds no monitor
// lock then.
#include "app/logger.h"
#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree.h"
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
    const void* record = nullptr;
    uint8_t kind = TARGET_KIND_NONE;
    switch (entity_key_kind(&key)) {
      case EntityKind::participant:
        kind = TARGET_KIND_PARTICIPANT;
        record = registry_find_participant(monitor, &key);
        if (record == nullptr) ZLOG(DDS::LOG_LEVEL_WARN, "Cannot get DomainParticipantInfo");
        break;
      case EntityKind::writer:
        kind = TARGET_KIND_WRITER;
        record = registry_find_writer(monitor, &key);
        if (record == nullptr) ZLOG(DDS::LOG_LEVEL_WARN, "Cannot get DataWriterInfo");
        break;
      case EntityKind::reader:
        kind = TARGET_KIND_READER;
        record = registry_find_reader(monitor, &key);
        if (record == nullptr) ZLOG(DDS::LOG_LEVEL_WARN, "Cannot get DataReaderInfo");
        break;
      default:
        ZLOG(DDS::LOG_LEVEL_WARN, "Cannot update entity info: Unknown kind");
        break;
    }
    if (record != nullptr) changed = zomlet_ui_set_target_locked(ui, monitor, kind, record, &handoff);
  }
  if (changed) zomlet_ui_set_target_finish(ui, &handoff);
}
