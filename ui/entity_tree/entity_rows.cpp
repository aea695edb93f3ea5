// Diagnostics of a new writer or reader row: compared with every alive
// writer and reader of another participant on the same type and topic, a
// conflict marks the Status cell of both rows and is appended to both
// records' status message. The candidates come from the row index by Type
// and Topic, in the order a walk of the store would meet them; on a topic
// of many rows, only those of the comparison classes that conflict with the
// new one (peer_classes.h).
#include "app/logger.h"
#include "monitor/compare.h"
#include "monitor/entity_key.h"
#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "ui/entity_tree/peer_classes.h"
#include "ui/entity_tree/status_cell.h"

namespace {

// The diagnostic of the latest conflict, appended to status messages. One
// for the program: the handler runs on the GTK thread only.
char status_buf[COMPARE_DIAGNOSTIC_CAPACITY];
// Working texts of one comparison (too large for the stack).
EntityComparison comparison;

// The description and `alive` of the writer or reader record of key; false
// when there is no such record or it has no description. Caller holds
// description_lock.
bool described_record(const Monitor* monitor, const DDS::EntityKey_t* key, const void** description, bool* alive) {
  const RegistryRecord found = registry_find(monitor, key);
  if (found.kind == EntityKind::participant || found.description() == nullptr) return false;
  *description = found.description();
  *alive = found.alive();
  return true;
}

// The store under the view's filter and sort models, or null.
GtkTreeStore* store_of(GObject* view) {
  GtkTreeModel* sort = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  if (!GTK_IS_TREE_MODEL_SORT(sort)) return nullptr;
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  if (!GTK_IS_TREE_MODEL_FILTER(filter)) return nullptr;
  GtkTreeModel* store = gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(filter));
  return GTK_IS_TREE_STORE(store) ? GTK_TREE_STORE(store) : nullptr;
}

// Walks the candidates (indices into peers, ascending) from `next` on and
// compares the new entity (key) with each alive one of another
// participant, holding description_lock for the walk. Stops at the first
// conflict, with status_buf and the status text filled, and returns its
// index into the candidates; candidates.size() when there is none. The lock
// is never held across a store call: the caller writes the rows after this
// returns and then walks on from the next index.
size_t next_conflict(Monitor* monitor, const DDS::EntityKey_t* key, const std::vector<PeerRow>& peers,
                     const std::vector<size_t>& candidates, size_t next, uint32_t own_parent) {
  MonitorLockGuard guard(&monitor->description_lock);
  const void* mine = get_description(monitor, key);
  for (size_t i = next; i < candidates.size(); ++i) {
    const PeerRow& peer = peers[candidates[i]];
    if (peer.parent_position() == own_parent) continue;
    const void* theirs = nullptr;
    bool alive = false;
    if (mine == nullptr || !described_record(monitor, &peer.key(), &theirs, &alive) || !alive) continue;
    if (!entity_compare(mine, theirs, &comparison)) continue;
    entity_comparison_diagnostic(&comparison, status_buf, sizeof status_buf);
    return i;
  }
  return candidates.size();
}

// The rows the new entity (key) may conflict with: every row of the topic,
// or for a topic of many rows those of the classes that conflict with it.
std::vector<size_t> conflict_candidates(EntityInfo* info, Monitor* monitor, const DDS::EntityKey_t* key,
                                        const TypeTopic& type_topic, const std::vector<PeerRow>& peers) {
  std::vector<size_t> candidates;
  if (peers.size() < PEER_CLASSES_FROM) {
    candidates.resize(peers.size());
    for (size_t i = 0; i < peers.size(); ++i) candidates[i] = i;
    return candidates;
  }
  MonitorLockGuard guard(&monitor->description_lock);
  const void* mine = get_description(monitor, key);
  if (mine == nullptr) return candidates;
  EntityTreeState* state = info->state;
  return state->peer_classes[type_topic].candidates(monitor, mine, *key, peers, state->diagnostics_epoch);
}

}  // namespace

const void* get_description(Monitor* monitor, const DDS::EntityKey_t* key) {
  const RegistryRecord found = registry_find(monitor, key);
  return found.kind == EntityKind::participant ? nullptr : found.description();
}

void set_status_message(Monitor* monitor, const DDS::EntityKey_t* key) {
  char** message = nullptr;
  {
    // The lookup reads map membership, which listener threads change.
    MonitorLockGuard guard(&monitor->description_lock);
    message = registry_find(monitor, key).status_message();
  }
  // status_message belongs to the GTK thread; records are never freed.
  if (message != nullptr) status_message_append(message, status_buf);
}

void entity_tree_on_row_inserted(GtkTreeModel* model, GtkTreePath* path, GtkTreeIter* iter, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  if (info->builder == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "EntityInfo builder is NULL");
    return;
  }
  GObject* view = gtk_builder_get_object(info->builder, "entity_tree");
  if (!GTK_IS_TREE_VIEW(view)) return;
  if (gtk_tree_path_get_depth(path) != 2) return;

  GtkTreeStore* store = store_of(view);
  gchar* path_text = gtk_tree_path_to_string(path);
  GtkTreeIter row;
  if (store == nullptr || !gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &row, path)) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "EntityInfo Cannot get iter on %s", path_text);
    g_free(path_text);
    return;
  }
  gchar* entity_id = nullptr;
  gchar* type = nullptr;
  gchar* topic = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &row, ENTITY_TREE_COL_ENTITY_ID, &entity_id, ENTITY_TREE_COL_TYPE,
                     &type, ENTITY_TREE_COL_TOPIC, &topic, -1);
  DDS::EntityKey_t key{};
  if (entity_id != nullptr) entity_key_fromstr(&key, entity_id);

  Monitor* monitor = zomlet_monitor_get_instance();
  bool described = false;
  if (monitor == nullptr) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "EntityInfo Cannot get monitor instance");
  } else {
    MonitorLockGuard guard(&monitor->description_lock);
    described = get_description(monitor, &key) != nullptr;
  }
  if (monitor != nullptr && !described) ZLOG(DDS::LOG_LEVEL_ERROR, "EntityInfo Cannot get description on %s", path_text);

  const TypeTopic type_topic = type_topic_of(type, topic);
  const std::vector<PeerRow>* peers = described ? info->state->rows.peers(type_topic) : nullptr;
  if (peers != nullptr) {
    auto own_parent = static_cast<uint32_t>(gtk_tree_path_get_indices(path)[0]);
    // The list does not change while this runs: the new row joins the index
    // only after its insertion has returned.
    const std::vector<size_t> candidates = conflict_candidates(info, monitor, &key, type_topic, *peers);
    for (size_t i = next_conflict(monitor, &key, *peers, candidates, 0, own_parent); i < candidates.size();
         i = next_conflict(monitor, &key, *peers, candidates, i + 1, own_parent)) {
      const PeerRow peer = (*peers)[candidates[i]];
      GtkTreeIter peer_iter = peer.iter();
      info->state->widths.note(ENTITY_TREE_COL_STATUS, status_cell_display(comparison.status_text).c_str(), 1);
      gtk_tree_store_set(store, &peer_iter, ENTITY_TREE_COL_STATUS, comparison.status_text, -1);
      gtk_tree_store_set(store, &row, ENTITY_TREE_COL_STATUS, comparison.status_text, -1);
      set_status_message(monitor, &key);
      set_status_message(monitor, &peer.key());
    }
  }
  g_free(entity_id);
  g_free(type);
  g_free(topic);
  g_free(path_text);
}
