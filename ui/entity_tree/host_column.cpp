// The entity tree's Host column (host_column.h).
#include "ui/entity_tree/host_column.h"

#include "monitor/monitor.h"
#include "monitor/participant_identity.h"
#include "monitor/shown_text.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// A host line longer than this is cut: the texts come from peers.
constexpr size_t kHostShown = 512;

// Runs for the rows being drawn only; greys the rows of entities that left
// as the other columns do.
void render_host(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
  const auto* info = static_cast<const EntityInfo*>(data);
  // The texts and the set of left rows are keyed by store nodes, while the view draws from a sort
  // model over a filter model over the store, so the iter is taken down both levels first. Under
  // any other model it is used as it stands.
  GtkTreeIter store_iter = *iter;
  if (GTK_IS_TREE_MODEL_SORT(model)) {
    GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(model));
    GtkTreeIter filter_iter;
    gtk_tree_model_sort_convert_iter_to_child_iter(GTK_TREE_MODEL_SORT(model), &filter_iter, iter);
    gtk_tree_model_filter_convert_iter_to_child_iter(GTK_TREE_MODEL_FILTER(filter), &store_iter, &filter_iter);
  }
  // The temporary string lives until the call returns, and the cell keeps its own copy. Both
  // properties are set on every draw because one renderer serves all rows.
  g_object_set(cell, "text", host_column_text(info, &store_iter).c_str(), "sensitive",
               row_look_gone(info, &store_iter) ? FALSE : TRUE, nullptr);
}

}  // namespace

void host_column_attach(EntityInfo* info, GtkTreeView* view) {
  HostColumn& host = info->state->host;
  GObject* column = gtk_builder_get_object(info->builder, "entity_tree_column_host");
  if (!GTK_IS_TREE_VIEW_COLUMN(column)) return;
  host.column = GTK_TREE_VIEW_COLUMN(column);
  const int columns = static_cast<int>(gtk_tree_view_get_n_columns(view));
  // Matched by pointer, so the index follows the column's real place in the view; it stays -1 if
  // the column is not in it.
  for (int i = 0; i < columns; ++i)
    if (gtk_tree_view_get_column(view, i) == host.column) host.index = i;
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  // row_look_attach sets a cell function on every column's first cell too, and a cell holds one at
  // a time, so render_host stays only if this runs after it.
  if (cells != nullptr)
    gtk_tree_view_column_set_cell_data_func(host.column, GTK_CELL_RENDERER(cells->data), render_host, info, nullptr);
  g_list_free(cells);
}

void host_column_collect(EntityInfo* info) {
  HostColumn& host = info->state->host;
  if (host.column == nullptr || !gtk_tree_view_column_get_visible(host.column)) return;
  Monitor* monitor = zomlet_monitor_get_instance();
  if (monitor == nullptr) return;
  std::unordered_map<const void*, std::string> texts;
  {
    // Held while the registry records are read; each text is copied out, so the comparison, widths
    // and redraw below run without the lock.
    MonitorLockGuard guard(&monitor->description_lock);
    for (const ParticipantEntry& entry : info->state->scratch.participants) {
      const ParticipantRow* row = info->state->rows.find_participant(entry.key);
      const DomainParticipantInfo* record = registry_find_participant(monitor, &entry.key);
      // A participant with no row or no record gets no entry, and host_column_text then gives ""
      // for it.
      if (row == nullptr || record == nullptr) continue;
      std::string text;
      shown_text_append(text, identity_host_summary(record->identity).c_str(), kHostShown);
      texts.emplace(row->iter.user_data, std::move(text));
    }
  }
  // An unchanged set of texts costs no width notes and no redraw.
  if (texts == host.texts) return;
  for (const auto& text : texts) info->state->widths.note(host.index, text.second.c_str(), 0);
  host.texts.swap(texts);
  if (info->state->view != nullptr) gtk_widget_queue_draw(GTK_WIDGET(info->state->view));
}

void entity_tree_set_host_column(EntityInfo* info, bool on) {
  HostColumn& host = info->state->host;
  if (host.column == nullptr) return;
  // Visibility changes first because host_column_collect returns early for a hidden column.
  gtk_tree_view_column_set_visible(host.column, on);
  if (on) {
    // The rows of the last refresh, at once.
    host_column_collect(info);
  } else {
    host.texts.clear();
  }
}

std::string host_column_text(const EntityInfo* info, const GtkTreeIter* store_iter) {
  const auto found = info->state->host.texts.find(store_iter->user_data);
  return found != info->state->host.texts.end() ? found->second : std::string();
}
