// Expanding every participant of the entity tree from the main loop, a
// slice at a time: GTK lays out a participant's rows (and the sort model
// orders them) when it is expanded, which on a domain of tens of thousands
// of endpoints takes far longer than a frame, so the window draws and takes
// input between slices.
#include <chrono>

#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"

namespace {

// A slice expands participants for about this long (at least one).
constexpr std::chrono::milliseconds kSliceTime{15};

using SliceClock = std::chrono::steady_clock;

// Expands the next participants that are not yet expanded; false once
// every one is. Each slice starts over from the first row, so that rows
// added, removed or moved by a refresh between slices are all met.
bool expand_slice(GtkTreeView* view) {
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  if (model == nullptr) return false;
  const SliceClock::time_point start = SliceClock::now();
  bool expanded_one = false;
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    if (!gtk_tree_model_iter_has_child(model, &iter)) continue;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    if (!gtk_tree_view_row_expanded(view, path)) {
      if (expanded_one && SliceClock::now() - start >= kSliceTime) {
        gtk_tree_path_free(path);
        return true;
      }
      gtk_tree_view_expand_row(view, path, TRUE);
      expanded_one = true;
    }
    gtk_tree_path_free(path);
  }
  return false;
}

gboolean on_expand_slice(gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  if (info->state->view != nullptr && expand_slice(info->state->view)) return G_SOURCE_CONTINUE;
  info->state->expand_source = 0;
  return G_SOURCE_REMOVE;
}

void on_expand_all(GtkMenuItem*, gpointer info) { entity_tree_expand_all(static_cast<EntityInfo*>(info)); }
void on_collapse_all(GtkMenuItem*, gpointer info) { entity_tree_collapse_all(static_cast<EntityInfo*>(info)); }

void append_item(GtkMenuShell* menu, const char* label, GCallback activate, gpointer info) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  g_signal_connect(item, "activate", activate, info);
  gtk_menu_shell_append(menu, item);
}

}  // namespace

void entity_tree_add_expand_items(GtkMenuShell* menu, gpointer info) {
  append_item(menu, "Expand all", G_CALLBACK(on_expand_all), info);
  append_item(menu, "Collapse all", G_CALLBACK(on_collapse_all), info);
}

void entity_tree_expand_all(EntityInfo* info) {
  if (info == nullptr || info->state->expand_source != 0) return;
  info->state->expand_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_expand_slice, info, nullptr);
}

bool entity_tree_expanding(const EntityInfo* info) { return info != nullptr && info->state->expand_source != 0; }

void entity_tree_stop_expanding(EntityInfo* info) {
  if (info == nullptr || info->state->expand_source == 0) return;
  g_source_remove(info->state->expand_source);
  info->state->expand_source = 0;
}

void entity_tree_collapse_all(EntityInfo* info) {
  entity_tree_stop_expanding(info);
  if (info != nullptr && info->state->view != nullptr) gtk_tree_view_collapse_all(info->state->view);
}
