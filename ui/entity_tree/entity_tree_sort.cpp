// The entity tree's order and type-ahead: every column sorts, numbers as
// numbers, and rows that sort alike keep one order whatever the order they
// came in (participants by their label, then by key; writers and readers by
// key), so two windows on one domain list it alike. Type-ahead finds a row
// by a part of its Entity, Topic or Type, whatever the case.
#include <cstdlib>
#include <cstring>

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

int compare_texts(const gchar* a, const gchar* b) { return g_utf8_collate(a != nullptr ? a : "", b != nullptr ? b : ""); }

int compare_column(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, int column) {
  gchar* x = text_of(model, a, column);
  gchar* y = text_of(model, b, column);
  const int order = numeric(column) ? compare_numbers(x, y) : compare_texts(x, y);
  g_free(x);
  g_free(y);
  return order;
}

gint sort_rows(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
  const int column = GPOINTER_TO_INT(data);
  int order = compare_column(model, a, b, column);
  if (order != 0) return order;
  // Ties: a participant by its label, then every row by its key (the
  // EntityId text, whose order is the key's octets).
  GtkTreeIter parent;
  if (column != ENTITY_TREE_COL_ENTITY && !gtk_tree_model_iter_parent(model, &parent, a))
    order = compare_column(model, a, b, ENTITY_TREE_COL_ENTITY);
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
  for (int column : kSortedColumns) gtk_tree_sortable_set_sort_func(sort, column, sort_rows, GINT_TO_POINTER(column), nullptr);
  gtk_tree_view_set_search_equal_func(view, search_rows, nullptr, nullptr);
}
