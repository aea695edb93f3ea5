// Rows of entities whose records were released: an entity that left the
// domain longer ago than the retention leaves the tree with its record, so
// neither the store nor the refresh grows with the entities a churning
// domain has seen.
#include <algorithm>
#include <vector>

#include "monitor/monitor.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// The Type/Topic of a row, as the index keys its peers.
TypeTopic row_type_topic(GtkTreeModel* model, GtkTreeIter* iter) {
  gchar* type = nullptr;
  gchar* topic = nullptr;
  gtk_tree_model_get(model, iter, ENTITY_TREE_COL_TYPE, &type, ENTITY_TREE_COL_TOPIC, &topic, -1);
  TypeTopic joined = type_topic_of(type, topic);
  g_free(type);
  g_free(topic);
  return joined;
}

DDS::EntityKey_t participant_key_of(const DDS::EntityKey_t& key) {
  DDS::EntityKey_t participant{};
  std::copy(key.value, key.value + ENTITY_KEY_PREFIX_LENGTH, participant.value);
  return participant;
}

// The diagnostics' classes of a Type and Topic go with its last row.
void forget_classes_if_gone(EntityInfo* info, const TypeTopic& type_topic) {
  if (info->state->rows.peers(type_topic) == nullptr) info->state->peer_classes.erase(type_topic);
}

// A forgotten row's cells are made from an index entry that is gone (an
// EntityStore's rows, entity_store.h): each row is read before it is
// forgotten, and removed from the store before anything reads it again.
void remove_child_row(EntityInfo* info, const DDS::EntityKey_t& key) {
  EntityRowIndex& rows = info->state->rows;
  const ParticipantRow* parent = rows.find_participant(participant_key_of(key));
  if (parent == nullptr) return;  // gone with its participant's row
  const ChildRow* row = rows.find_child(parent->position, key);
  if (row == nullptr) return;
  GtkTreeIter iter = row->iter;
  const TypeTopic type_topic = row_type_topic(GTK_TREE_MODEL(info->store), &iter);
  if (rows.forget_child(parent->position, key, type_topic, &iter)) gtk_tree_store_remove(info->store, &iter);
  forget_classes_if_gone(info, type_topic);
}

void remove_participant_row(EntityInfo* info, const DDS::EntityKey_t& key) {
  EntityTreeState* state = info->state;
  ParticipantRow* row = state->rows.find_participant(key);
  if (row == nullptr) return;
  GtkTreeModel* model = GTK_TREE_MODEL(info->store);
  GtkTreeIter child;
  for (bool more = gtk_tree_model_iter_children(model, &child, &row->iter); more;
       more = gtk_tree_model_iter_next(model, &child)) {
    gchar* id = nullptr;
    gtk_tree_model_get(model, &child, ENTITY_TREE_COL_ENTITY_ID, &id, -1);
    DDS::EntityKey_t child_key{};
    if (id != nullptr) entity_key_fromstr(&child_key, id);
    g_free(id);
    GtkTreeIter ignored;
    const TypeTopic type_topic = row_type_topic(model, &child);
    state->rows.forget_child(row->position, child_key, type_topic, &ignored);
    forget_classes_if_gone(info, type_topic);
  }
  state->marked.erase(std::remove(state->marked.begin(), state->marked.end(), row), state->marked.end());
  GtkTreeIter iter;
  if (state->rows.forget_participant(key, &iter)) gtk_tree_store_remove(info->store, &iter);
}

}  // namespace

void entity_tree_release_departed(EntityInfo* info, Monitor* monitor) {
  std::vector<RegistryReleased> released;
  {
    MonitorLockGuard description_guard(&monitor->description_lock);
    MonitorLockGuard statistics_guard(&monitor->statistics_lock);
    registry_release_departed(monitor, registry_now_ms(), &released);
  }
  // The rows the scratch's children name may go with them.
  if (!released.empty()) info->state->scratch.rows_held = false;
  for (const RegistryReleased& entry : released) {
    if (entry.kind == EntityKind::participant)
      remove_participant_row(info, entry.key);
    else
      remove_child_row(info, entry.key);
  }
}
