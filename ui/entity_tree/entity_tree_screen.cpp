// Which writer and reader rows are on screen, and writing the counters that
// waited for it when the user expands a participant or scrolls.
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// More than any screen shows: the walk below stays bounded whatever the
// view reports.
constexpr int kMostRowsOnScreen = 1000;

bool sorted_by_counter(GtkTreeModel* sort) {
  gint column = 0;
  GtkSortType order = GTK_SORT_ASCENDING;
  if (!gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(sort), &column, &order)) return false;
  return column == ENTITY_TREE_COL_SCOUNT || column == ENTITY_TREE_COL_SSIZE || column == ENTITY_TREE_COL_RCOUNT ||
         column == ENTITY_TREE_COL_RSIZE;
}

// The next row the view shows after iter, depth first; false after the
// last one.
bool next_shown(GtkTreeView* view, GtkTreeModel* model, GtkTreeIter* iter) {
  GtkTreePath* path = gtk_tree_model_get_path(model, iter);
  const bool expanded = gtk_tree_view_row_expanded(view, path);
  gtk_tree_path_free(path);
  GtkTreeIter child;
  if (expanded && gtk_tree_model_iter_children(model, &child, iter)) {
    *iter = child;
    return true;
  }
  GtkTreeIter current = *iter;
  for (;;) {
    GtkTreeIter next = current;
    if (gtk_tree_model_iter_next(model, &next)) {
      *iter = next;
      return true;
    }
    GtkTreeIter parent;
    if (!gtk_tree_model_iter_parent(model, &parent, &current)) return false;
    current = parent;
  }
}

gboolean write_on_screen_once(gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  info->state->flush_source = 0;
  entity_tree_write_on_screen(info);
  return G_SOURCE_REMOVE;
}

// After GTK's own layout (GTK_PRIORITY_RESIZE), before it draws
// (GDK_PRIORITY_REDRAW): the visible range is the new one, and the frame
// shows the written figures.
constexpr int kWritePriority = G_PRIORITY_HIGH_IDLE + 15;

void schedule_write(EntityInfo* info) {
  if (info->state->flush_source == 0)
    info->state->flush_source = g_idle_add_full(kWritePriority, write_on_screen_once, info, nullptr);
}

void on_row_expanded(GtkTreeView*, GtkTreeIter*, GtkTreePath*, gpointer data) {
  schedule_write(static_cast<EntityInfo*>(data));
}
void on_scrolled(GtkAdjustment*, gpointer data) { schedule_write(static_cast<EntityInfo*>(data)); }
void on_mapped(GtkWidget*, gpointer data) { schedule_write(static_cast<EntityInfo*>(data)); }

}  // namespace

OnScreen entity_tree_on_screen(EntityInfo* info) {
  OnScreen screen;
  GtkTreeView* view = info->state->view;
  if (view == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(view))) return screen;
  GtkTreeModel* sort = gtk_tree_view_get_model(view);
  if (!GTK_IS_TREE_MODEL_SORT(sort) || sorted_by_counter(sort)) return screen;
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  if (!GTK_IS_TREE_MODEL_FILTER(filter)) return screen;
  screen.all = false;
  GtkTreePath* start = nullptr;
  GtkTreePath* end = nullptr;
  if (!gtk_tree_view_get_visible_range(view, &start, &end)) return screen;
  GtkTreeIter iter;
  bool more = gtk_tree_model_get_iter(sort, &iter, start);
  for (int n = 0; more && n < kMostRowsOnScreen; ++n) {
    GtkTreeIter filter_iter, store_iter;
    gtk_tree_model_sort_convert_iter_to_child_iter(GTK_TREE_MODEL_SORT(sort), &filter_iter, &iter);
    gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter), &store_iter, &filter_iter);
    ChildRow* row = info->state->rows.child_at(GTK_TREE_MODEL(info->store), &store_iter);
    if (row != nullptr) screen.rows.push_back(row);
    GtkTreePath* path = gtk_tree_model_get_path(sort, &iter);
    const bool last = gtk_tree_path_compare(path, end) >= 0;
    gtk_tree_path_free(path);
    if (last) break;
    more = next_shown(view, sort, &iter);
  }
  gtk_tree_path_free(start);
  gtk_tree_path_free(end);
  std::sort(screen.rows.begin(), screen.rows.end());
  return screen;
}

void entity_tree_write_on_screen(EntityInfo* info) {
  const OnScreen screen = entity_tree_on_screen(info);
  // Showing all of them (the view unmapped, or sorted by a counter): the
  // next refresh writes every row.
  if (screen.all) return;
  for (ChildRow* row : screen.rows)
    if (row->stale) entity_tree_write_counters(info, row, row->latest);
}

void entity_tree_watch_screen(EntityInfo* info, GtkTreeView* view) {
  info->state->view = view;
  g_signal_connect(view, "row-expanded", G_CALLBACK(on_row_expanded), info);
  g_signal_connect(view, "map", G_CALLBACK(on_mapped), info);
  GtkAdjustment* vadjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  if (vadjustment != nullptr) {
    info->state->vadjustment = GTK_ADJUSTMENT(g_object_ref(vadjustment));
    g_signal_connect(vadjustment, "value-changed", G_CALLBACK(on_scrolled), info);
    g_signal_connect(vadjustment, "changed", G_CALLBACK(on_scrolled), info);
  }
}

void entity_tree_unwatch_screen(EntityInfo* info) {
  EntityTreeState* state = info->state;
  if (state->flush_source != 0) g_source_remove(state->flush_source);
  state->flush_source = 0;
  if (state->view != nullptr) g_signal_handlers_disconnect_by_data(state->view, info);
  if (state->vadjustment != nullptr) {
    g_signal_handlers_disconnect_by_data(state->vadjustment, info);
    g_object_unref(state->vadjustment);
  }
  state->view = nullptr;
  state->vadjustment = nullptr;
}
