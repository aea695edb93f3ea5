// The entity tree's row index: entity key -> row, and Type/Topic -> rows.
#include <algorithm>

#include "monitor/entity_key.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

// The prefix is the leading bytes of the key, copied in memory order.
GuidPrefix guid_prefix_of(const DDS::EntityKey_t& key) {
  GuidPrefix prefix;
  memcpy(prefix.octets, key.value, sizeof prefix.octets);
  return prefix;
}

// The NUL between the parts keeps pairs apart that would join alike: "ab" with "c" and "a" with
// "bc" differ here. A null cell counts as empty.
TypeTopic type_topic_of(const char* type_cell, const char* topic_cell) {
  TypeTopic joined(type_cell != nullptr ? type_cell : "");
  joined.push_back('\0');
  joined.append(topic_cell != nullptr ? topic_cell : "");
  return joined;
}

// The key leads to a position and the position to the row; at() relies on both maps being changed
// together, as add_participant and forget_participant do.
ParticipantRow* EntityRowIndex::find_participant(const DDS::EntityKey_t& key) {
  auto it = participant_by_key_.find(key);
  return it == participant_by_key_.end() ? nullptr : &participants_.at(it->second);
}

ParticipantRow* EntityRowIndex::add_participant(const DDS::EntityKey_t& key, const GtkTreeIter& iter,
                                                const char* entity) {
  // Positions only grow and are not handed out again: with rows 4, 5 and 6, forgetting 5 still
  // makes the next one 7.
  const uint32_t position = next_position_++;
  auto placed =
      participants_.emplace(position, ParticipantRow{iter, position, entity, false, false, {0, 0, 0, 0}, 0});
  participant_by_key_.emplace(key, position);
  return &placed.first->second;
}

// The type_topic must be the one the row was reserved with, or its list would keep a pointer to
// the erased entry. Unknown rows return false and leave iter untouched.
bool EntityRowIndex::forget_child(uint32_t parent_position, const DDS::EntityKey_t& key, const TypeTopic& type_topic,
                                  GtkTreeIter* iter) {
  auto it = children_.find(ChildRowKey{parent_position, key});
  if (it == children_.end()) return false;
  *iter = it->second.iter;
  // Off its list before its node goes, which the list points to.
  auto list = peers_.find(type_topic);
  if (list != peers_.end()) {
    std::vector<PeerRow>& rows = list->second;
    const auto* entry = &*it;
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const PeerRow& row) { return row.entry == entry; }),
               rows.end());
    // No empty list is kept, so peers() answers null once the last row has gone.
    if (rows.empty()) peers_.erase(list);
  }
  children_.erase(it);
  return true;
}

// Only the participant is removed; its children stay indexed until forget_child is called for
// each.
bool EntityRowIndex::forget_participant(const DDS::EntityKey_t& key, GtkTreeIter* iter) {
  auto it = participant_by_key_.find(key);
  if (it == participant_by_key_.end()) return false;
  auto row = participants_.find(it->second);
  *iter = row->second.iter;
  participants_.erase(row);
  participant_by_key_.erase(it);
  return true;
}

ChildRow* EntityRowIndex::find_child(uint32_t parent_position, const DDS::EntityKey_t& key) {
  auto it = children_.find(ChildRowKey{parent_position, key});
  return it == children_.end() ? nullptr : &it->second;
}

// First of two steps: the entry exists from here on, but peers() does not list it until add_child
// gives it its iter. No row of the same Type and Topic may be forgotten in between, since an
// emptied list is dropped along with the key that texts points to.
ChildRowEntry* EntityRowIndex::reserve_child(ParticipantRow* parent, const DDS::EntityKey_t& key,
                                             const TypeTopic& type_topic, bool writer) {
  ChildRow row{};
  row.writer = writer;
  // The list's key is the row's texts; the list stays while a row of it does.
  row.texts = &peers_.try_emplace(type_topic).first->first;
  return &*children_.emplace(ChildRowKey{parent->position, key}, row).first;
}

ChildRow* EntityRowIndex::add_child(ParticipantRow* parent, ChildRowEntry* entry, const GtkTreeIter& iter) {
  entry->second.iter = iter;
  std::vector<PeerRow>& list = peers_.find(*entry->second.texts)->second;
  // The new row is the last child of its parent: it goes after every row of
  // its parent and of the parents before it.
  auto at = std::upper_bound(list.begin(), list.end(), parent->position,
                             [](uint32_t position, const PeerRow& peer) { return position < peer.parent_position(); });
  list.insert(at, PeerRow{entry});
  return &entry->second;
}

namespace {

bool key_of_row(GtkTreeModel* store, GtkTreeIter* iter, DDS::EntityKey_t* key) {
  gchar* text = nullptr;
  gtk_tree_model_get(store, iter, ENTITY_TREE_COL_ENTITY_ID, &text, -1);
  if (text == nullptr) return false;
  entity_key_fromstr(key, text);
  g_free(text);
  return true;
}

}  // namespace

// Works back from a store row to its entry by the key texts of the row and its parent. Top-level
// rows have no parent and give null.
ChildRow* EntityRowIndex::child_at(GtkTreeModel* store, GtkTreeIter* iter) {
  GtkTreeIter parent;
  if (!gtk_tree_model_iter_parent(store, &parent, iter)) return nullptr;
  DDS::EntityKey_t parent_key{}, key{};
  if (!key_of_row(store, &parent, &parent_key) || !key_of_row(store, iter, &key)) return nullptr;
  const ParticipantRow* row = find_participant(parent_key);
  return row != nullptr ? find_child(row->position, key) : nullptr;
}

const std::vector<PeerRow>* EntityRowIndex::peers(const TypeTopic& type_topic) const {
  auto it = peers_.find(type_topic);
  return it == peers_.end() ? nullptr : &it->second;
}
