// The entity tree's order and type-ahead: every column sorts, numbers as
// numbers, and rows that sort alike keep one order whatever the order they
// came in (participants by their label, then by key; writers and readers by
// key), so two windows on one domain list it alike. Type-ahead finds a row
// by a part of its Entity, Topic or Type, whatever the case.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

constexpr int kSortedColumns[] = {ENTITY_TREE_COL_ENTITY, ENTITY_TREE_COL_ENTITY_ID, ENTITY_TREE_COL_TYPE,
                                  ENTITY_TREE_COL_TOPIC,  ENTITY_TREE_COL_SCOUNT,    ENTITY_TREE_COL_SSIZE,
                                  ENTITY_TREE_COL_RCOUNT, ENTITY_TREE_COL_RSIZE,     ENTITY_TREE_COL_STATUS,
                                  ENTITY_TREE_COL_PROBLEMS};

bool numeric(int column) {
  return column == ENTITY_TREE_COL_SCOUNT || column == ENTITY_TREE_COL_SSIZE || column == ENTITY_TREE_COL_RCOUNT ||
         column == ENTITY_TREE_COL_RSIZE || column == ENTITY_TREE_COL_PROBLEMS;
}

// A cell's text; the caller frees it.
gchar* text_of(GtkTreeModel* model, GtkTreeIter* iter, int column) {
  gchar* text = nullptr;
  gtk_tree_model_get(model, iter, column, &text, -1);
  return text;
}

// An empty cell (no figures) sorts before every number.
int compare_numbers(const gchar* a, const gchar* b) {
  if (a == nullptr || *a == '\0' || b == nullptr || *b == '\0') return (a != nullptr && *a) - (b != nullptr && *b);
  const unsigned long long x = strtoull(a, nullptr, 10);
  const unsigned long long y = strtoull(b, nullptr, 10);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Collation keys of the texts met in sorting, by text. Building a level of
// the sort model (expanding a participant) compares its rows some n log n
// times, and collating from scratch normalises and transforms both texts
// each time; a text's key is made once and compared with strcmp, which
// orders as g_utf8_collate does. Bounded: the cache starts over once it
// holds kMostKeys texts (a domain has far fewer distinct types and topics).
class CollateKeys {
 public:
  CollateKeys() : keys_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
  ~CollateKeys() { g_hash_table_destroy(keys_); }
  CollateKeys(const CollateKeys&) = delete;
  CollateKeys& operator=(const CollateKeys&) = delete;

  const gchar* of(const gchar* text) {
    auto* key = static_cast<const gchar*>(g_hash_table_lookup(keys_, text));
    if (key != nullptr) return key;
    if (g_hash_table_size(keys_) >= kMostKeys) g_hash_table_remove_all(keys_);
    gchar* made = g_utf8_collate_key(text, -1);
    g_hash_table_insert(keys_, g_strdup(text), made);
    return made;
  }

 private:
  static constexpr guint kMostKeys = 8192;
  GHashTable* keys_;
};

// What a sort function of one column holds: the column, and the keys it
// shares with the other columns' (the sort model outlives the entity tree
// record, so they hold their own).
struct SortColumn {
  int column;
  std::shared_ptr<CollateKeys> keys;
};

void free_sort_column(gpointer data) { delete static_cast<SortColumn*>(data); }

int compare_texts(CollateKeys& keys, const gchar* a, const gchar* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  // Rows that sort alike mostly hold the same text: no key needed.
  if (strcmp(a, b) == 0) return 0;
  return strcmp(keys.of(a), keys.of(b));
}

int compare_column(CollateKeys& keys, GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, int column) {
  gchar* x = text_of(model, a, column);
  gchar* y = text_of(model, b, column);
  const int order = numeric(column) ? compare_numbers(x, y) : compare_texts(keys, x, y);
  g_free(x);
  g_free(y);
  return order;
}

gint sort_rows(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
  auto* sort = static_cast<SortColumn*>(data);
  const int column = sort->column;
  int order = compare_column(*sort->keys, model, a, b, column);
  if (order != 0) return order;
  // Ties: a participant by its label, then every row by its key (the
  // EntityId text, whose order is the key's octets).
  GtkTreeIter parent;
  if (column != ENTITY_TREE_COL_ENTITY && !gtk_tree_model_iter_parent(model, &parent, a))
    order = compare_column(*sort->keys, model, a, b, ENTITY_TREE_COL_ENTITY);
  if (order != 0) return order;
  gchar* x = text_of(model, a, ENTITY_TREE_COL_ENTITY_ID);
  gchar* y = text_of(model, b, ENTITY_TREE_COL_ENTITY_ID);
  order = strcmp(x != nullptr ? x : "", y != nullptr ? y : "");
  g_free(x);
  g_free(y);
  return order;
}

bool contains_folded(const gchar* text, const gchar* folded_key) {
  if (text == nullptr) return false;
  gchar* folded = g_utf8_casefold(text, -1);
  const bool found = strstr(folded, folded_key) != nullptr;
  g_free(folded);
  return found;
}

// GTK's rule: FALSE when the row matches.
gboolean search_rows(GtkTreeModel* model, gint, const gchar* key, GtkTreeIter* iter, gpointer) {
  gchar* folded_key = g_utf8_casefold(key, -1);
  bool found = false;
  for (int column : {ENTITY_TREE_COL_ENTITY, ENTITY_TREE_COL_TOPIC, ENTITY_TREE_COL_TYPE}) {
    gchar* text = text_of(model, iter, column);
    found = contains_folded(text, folded_key);
    g_free(text);
    if (found) break;
  }
  g_free(folded_key);
  return found ? FALSE : TRUE;
}

}  // namespace

void entity_tree_set_order(GtkTreeView* view, GtkTreeSortable* sort) {
  auto keys = std::make_shared<CollateKeys>();
  for (int column : kSortedColumns)
    gtk_tree_sortable_set_sort_func(sort, column, sort_rows, new SortColumn{column, keys}, free_sort_column);
  gtk_tree_view_set_search_equal_func(view, search_rows, nullptr, nullptr);
}
