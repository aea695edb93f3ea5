// The Problems page: reconciliation of problems_store with the rows of a
// refresh, the tab's count and the selection. The page mirrors the store's
// order in its own list of identities, so that a refresh reads nothing back
// from GTK and writes only what changed.
#include "ui/problems/problems_page.h"

#include <algorithm>

#include <cstring>
#include <new>
#include <unordered_map>

#include "app/logger.h"

namespace {

struct ProblemId {
  uint8_t octets[32];  // first key, then second key
  bool operator==(const ProblemId& other) const { return memcmp(octets, other.octets, sizeof octets) == 0; }
};
struct ProblemIdHash {
  size_t operator()(const ProblemId& id) const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a: keys of one participant differ in a few octets
    for (uint8_t octet : id.octets) h = (h ^ octet) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

ProblemId id_of(const ProblemRow& row) {
  ProblemId id;
  memcpy(id.octets, row.first.value, 16);
  memcpy(id.octets + 16, row.second.value, 16);
  return id;
}

struct ShownRow {
  GtkTreeIter iter;  // list store iterators persist
  DDS::EntityKey_t first;
  std::string cells[PROBLEMS_COLUMNS];
  uint64_t placed;  // the refresh that last placed it
};

const std::string& cell_of(const ProblemRow& row, int column) {
  switch (column) {
    case PROBLEMS_COL_ENDPOINTS:
      return row.endpoints;
    case PROBLEMS_COL_TOPIC:
      return row.topic;
    case PROBLEMS_COL_TYPE:
      return row.type;
    default:
      return row.rules;
  }
}

}  // namespace

struct ProblemsPage {
  GtkTreeView* view;
  GtkListStore* store;
  GtkLabel* tab;
  GtkTreeSelection* selection;
  ProblemSelectHandler handler = nullptr;
  gpointer handler_data = nullptr;
  bool updating = false;  // the store is being changed: selection changes are not the user's
  bool landing = false;
  uint64_t refresh = 0;
  size_t tab_count = 0;
  std::vector<ProblemId> order;  // the store's rows, in order
  std::unordered_map<ProblemId, ShownRow, ProblemIdHash> rows;
};

namespace {

void set_tab(ProblemsPage* page, size_t count) {
  if (count == page->tab_count) return;
  page->tab_count = count;
  if (count == 0) {
    gtk_label_set_text(page->tab, "Problems");
    return;
  }
  char text[48];
  snprintf(text, sizeof text, "Problems (%zu)", count);
  gtk_label_set_text(page->tab, text);
}

void land(ProblemsPage* page, GtkTreePath* path) {
  if (page->handler == nullptr || path == nullptr || gtk_tree_path_get_depth(path) != 1) return;
  const int index = gtk_tree_path_get_indices(path)[0];
  if (index < 0 || static_cast<size_t>(index) >= page->order.size()) return;
  auto it = page->rows.find(page->order[static_cast<size_t>(index)]);
  if (it == page->rows.end()) return;
  const DDS::EntityKey_t endpoint = it->second.first;
  page->landing = true;
  page->handler(endpoint, page->handler_data);
  page->landing = false;
}

void on_selection_changed(GtkTreeSelection* selection, gpointer data) {
  auto* page = static_cast<ProblemsPage*>(data);
  if (page->updating) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  land(page, path);
  gtk_tree_path_free(path);
}

// Activation lands again on a row that is selected already.
void on_row_activated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
  land(static_cast<ProblemsPage*>(data), path);
}

void remove_row(ProblemsPage* page, std::unordered_map<ProblemId, ShownRow, ProblemIdHash>::iterator it) {
  gtk_list_store_remove(page->store, &it->second.iter);
  page->rows.erase(it);
}

void insert_row(ProblemsPage* page, const ProblemId& id, const ProblemRow& row, GtkTreeIter* before) {
  ShownRow shown;
  shown.first = row.first;
  shown.placed = page->refresh;
  for (int c = 0; c < PROBLEMS_COLUMNS; ++c) shown.cells[c] = cell_of(row, c);
  if (before == nullptr) {
    // Filled in the call that creates it, so the view meets one change.
    gtk_list_store_insert_with_values(page->store, &shown.iter, -1,  //
                                      PROBLEMS_COL_ENDPOINTS, row.endpoints.c_str(), PROBLEMS_COL_TOPIC,
                                      row.topic.c_str(), PROBLEMS_COL_TYPE, row.type.c_str(), PROBLEMS_COL_RULES,
                                      row.rules.c_str(), -1);
  } else {
    // Placed by its neighbour: a position would cost a walk of the list.
    gtk_list_store_insert_before(page->store, &shown.iter, before);
    gtk_list_store_set(page->store, &shown.iter, PROBLEMS_COL_ENDPOINTS, row.endpoints.c_str(), PROBLEMS_COL_TOPIC,
                       row.topic.c_str(), PROBLEMS_COL_TYPE, row.type.c_str(), PROBLEMS_COL_RULES,
                       row.rules.c_str(), -1);
  }
  page->rows.emplace(id, std::move(shown));
}

void update_row(ProblemsPage* page, ShownRow* shown, const ProblemRow& row) {
  shown->placed = page->refresh;
  for (int c = 0; c < PROBLEMS_COLUMNS; ++c) {
    const std::string& text = cell_of(row, c);
    if (shown->cells[c] == text) continue;
    shown->cells[c] = text;
    gtk_list_store_set(page->store, &shown->iter, c, text.c_str(), -1);
  }
}

}  // namespace

ProblemsPage* problems_page_create(GtkBuilder* builder) {
  GObject* view = builder != nullptr ? gtk_builder_get_object(builder, "problems_view") : nullptr;
  GObject* store = builder != nullptr ? gtk_builder_get_object(builder, "problems_store") : nullptr;
  GObject* tab = builder != nullptr ? gtk_builder_get_object(builder, "problems_tab_label") : nullptr;
  if (!GTK_IS_TREE_VIEW(view) || !GTK_IS_LIST_STORE(store) || !GTK_IS_LABEL(tab) ||
      gtk_tree_model_get_n_columns(GTK_TREE_MODEL(store)) != PROBLEMS_COLUMNS) {
    ZLOG(DDS::LOG_LEVEL_ERROR, "ProblemsPage Cannot get problems page objects");
    return nullptr;
  }
  auto* page = new (std::nothrow) ProblemsPage{};
  if (page == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "ProblemsPage Cannot allocate memory");
    return nullptr;
  }
  page->view = GTK_TREE_VIEW(view);
  page->store = GTK_LIST_STORE(store);
  page->tab = GTK_LABEL(tab);
  page->selection = gtk_tree_view_get_selection(page->view);
  g_signal_connect(page->selection, "changed", G_CALLBACK(on_selection_changed), page);
  g_signal_connect(page->view, "row-activated", G_CALLBACK(on_row_activated), page);
  return page;
}

void problems_page_destroy(ProblemsPage* page) {
  if (page == nullptr) return;
  g_signal_handlers_disconnect_by_data(page->selection, page);
  g_signal_handlers_disconnect_by_data(page->view, page);
  delete page;
}

void problems_page_set_on_select(ProblemsPage* page, ProblemSelectHandler handler, gpointer data) {
  page->handler = handler;
  page->handler_data = data;
}

void problems_page_update(ProblemsPage* page, const std::vector<ProblemRow>& rows, size_t total) {
  if (page == nullptr) return;
  page->updating = true;
  ++page->refresh;
  // The first index of each identity among the new rows.
  std::unordered_map<ProblemId, size_t, ProblemIdHash> wanted;
  wanted.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) wanted.emplace(id_of(rows[i]), i);

  std::vector<ProblemId> order;
  order.reserve(wanted.size());
  size_t next = 0;  // in page->order: the first row not yet passed
  // Passes the rows at `next` that are gone (removing them) or were placed
  // already; stops at a row still to be placed.
  auto pass_settled = [&] {
    for (; next < page->order.size(); ++next) {
      auto it = page->rows.find(page->order[next]);
      if (it == page->rows.end() || it->second.placed == page->refresh) continue;
      if (wanted.count(page->order[next]) != 0) return;
      remove_row(page, it);
    }
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const ProblemId id = id_of(rows[i]);
    if (wanted[id] != i) continue;
    pass_settled();
    if (next < page->order.size() && page->order[next] == id) {
      update_row(page, &page->rows.at(id), rows[i]);
      ++next;
    } else {
      // Not where the order puts it: new, or (should the order ever
      // change) further on, whence it is moved.
      auto it = page->rows.find(id);
      if (it != page->rows.end()) remove_row(page, it);
      GtkTreeIter* before = next < page->order.size() ? &page->rows.at(page->order[next]).iter : nullptr;
      insert_row(page, id, rows[i], before);
    }
    order.push_back(id);
  }
  pass_settled();
  page->order.swap(order);
  set_tab(page, std::max(total, page->order.size()));
  page->updating = false;
}

size_t problems_page_count(const ProblemsPage* page) { return page != nullptr ? page->order.size() : 0; }

bool problems_page_landing(const ProblemsPage* page) { return page != nullptr && page->landing; }
