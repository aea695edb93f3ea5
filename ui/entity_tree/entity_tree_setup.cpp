// Set-up and teardown of the entity tree record, and the EntityId column
// option.
#include <new>

#include "app/logger.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/entity_tree_state.h"
#include "ui/entity_tree/row_look.h"

namespace {

// Frees the record and hands back null, so a failed check can log, clean up and return in one
// statement. The record must not be null, since its state is read first.
EntityInfo* fail(EntityInfo* info, const char* message) {
  ZLOG(DDS::LOG_LEVEL_ERROR, "%s", message);
  delete info->state;
  delete info;
  return nullptr;
}

// G_CALLBACK erases the handler's type, so the compiler cannot check that it takes a
// GtkToggleButton and the record.
struct ToggleHandler {
  const char* id;
  GCallback handler;
};

}  // namespace

EntityInfo* entity_tree_info_create(GtkBuilder* builder) {
  auto* info = new (std::nothrow) EntityInfo{};
  if (info != nullptr) info->state = new (std::nothrow) EntityTreeState;
  // Either allocation may yield null; deleting a null record does nothing, so one branch serves
  // both.
  if (info == nullptr || info->state == nullptr) {
    ZLOG(DDS::LOG_LEVEL_FATAL, "EntityInfo Cannot allocate memory");
    delete info;
    return nullptr;
  }

  GObject* view = gtk_builder_get_object(builder, "entity_tree");
  // The GTK_IS_ checks are false for null as well as for another type, so one test covers a
  // missing object too.
  if (!GTK_IS_TREE_VIEW(view)) return fail(info, "EntityInfo Cannot get entity tree");
  GtkTreeModel* sort = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  if (!GTK_IS_TREE_MODEL_SORT(sort)) return fail(info, "EntityInfo Cannot get entity tree model sort");
  // The compare functions go in before the first sort, so rows of equal Type already fall back to
  // label and key.
  entity_tree_set_order(GTK_TREE_VIEW(view), GTK_TREE_SORTABLE(sort));
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(sort), ENTITY_TREE_COL_TYPE, GTK_SORT_ASCENDING);
  GtkTreeModel* filter = gtk_tree_model_sort_get_model(GTK_TREE_MODEL_SORT(sort));
  if (!GTK_IS_TREE_MODEL_FILTER(filter)) return fail(info, "EntityInfo Cannot get entity tree model filter");
  // A row inserted without a Visible value is FALSE and stays hidden; apply_participant relies on
  // this while it fills a new participant.
  gtk_tree_model_filter_set_visible_column(GTK_TREE_MODEL_FILTER(filter), ENTITY_TREE_COL_VISIBLE);
  GtkTreeModel* store = gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(filter));
  if (!GTK_IS_TREE_STORE(store)) return fail(info, "EntityInfo Cannot get entity tree model");
  GObject* column = gtk_builder_get_object(builder, "entity_tree_column_entity_id");
  if (!GTK_IS_TREE_VIEW_COLUMN(column)) return fail(info, "EntityInfo Cannot get EntityId column object");

  // A plain pointer with no reference taken: the builder must outlive the record, as teardown
  // looks the buttons up in it.
  info->builder = builder;
  info->store = GTK_TREE_STORE(store);
  info->state->widths.attach(GTK_TREE_VIEW(view));
  row_look_attach(info, GTK_TREE_VIEW(view));
  host_column_attach(info, GTK_TREE_VIEW(view));
  info->entity_id_column = GTK_TREE_VIEW_COLUMN(column);

  // First use in the process: the monitor and its participant start here.
  if (zomlet_monitor_get_instance() == nullptr) return fail(info, "EntityInfo Cannot get monitor instance");

  g_signal_connect(store, "row-inserted", G_CALLBACK(entity_tree_on_row_inserted), info);
  entity_tree_watch_screen(info, GTK_TREE_VIEW(view));

  // A further entry also needs the array size, both loop bounds and the id list in
  // entity_tree_info_destroy changed.
  static const ToggleHandler kToggles[] = {
      {"cb_builtin", G_CALLBACK(cb_builtin_toggled)},
      {"cb_entity_id", G_CALLBACK(cb_entity_id_toggled)},
      {"cb_show_total", G_CALLBACK(cb_show_total_toggled)},
      {"cb_show_disposed", G_CALLBACK(cb_show_disposed_toggled)},
  };
  GObject* buttons[4];
  // Finds all the buttons before connecting one, so if the third is missing there are no toggled
  // handlers to undo.
  for (int i = 0; i < 4; ++i) {
    buttons[i] = gtk_builder_get_object(builder, kToggles[i].id);
    if (!GTK_IS_CHECK_BUTTON(buttons[i])) {
      // These carry the record as their data, so they must go before fail deletes it.
      g_signal_handlers_disconnect_by_data(store, info);
      entity_tree_unwatch_screen(info);
      return fail(info, "EntityInfo Cannot get check button object");
    }
  }
  for (int i = 0; i < 4; ++i) g_signal_connect(buttons[i], "toggled", kToggles[i].handler, info);
  entity_filter_attach(info, builder);
  return info;
}

void entity_tree_info_destroy(EntityInfo* info) {
  if (info == nullptr) return;
  // The widgets outlive the record: leave no handler pointing at it.
  if (info->builder != nullptr) {
    for (const char* id : {"cb_builtin", "cb_entity_id", "cb_show_total", "cb_show_disposed"}) {
      GObject* button = gtk_builder_get_object(info->builder, id);
      if (button != nullptr) g_signal_handlers_disconnect_by_data(button, info);
    }
  }
  if (info->store != nullptr) g_signal_handlers_disconnect_by_data(info->store, info);
  entity_filter_detach(info);
  // Pending idle callbacks hold the record, and stopping them reads its state, so this comes
  // before the deletes.
  entity_tree_stop_expanding(info);
  entity_tree_unwatch_screen(info);
  entity_tree_stop_refresh(info);
  delete info->state;
  delete info;
}

void entity_tree_set_on_cursor_changed(EntityInfo* info, GCallback handler, gpointer data) {
  GObject* view = gtk_builder_get_object(info->builder, "entity_tree");
  if (GTK_IS_TREE_VIEW(view)) g_signal_connect(view, "cursor-changed", handler, data);
}

// Needs no refresh, unlike the other toggles: the cells stay in the store, where sorting still
// breaks ties by them.
void cb_entity_id_toggled(GtkToggleButton* button, gpointer data) {
  auto* info = static_cast<EntityInfo*>(data);
  gtk_tree_view_column_set_visible(info->entity_id_column, gtk_toggle_button_get_active(button));
}
