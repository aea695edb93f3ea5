// The options of the "More options" popover (view_options.h).
#include "ui/view_options.h"

#include <gtk/gtk.h>

#include "monitor/monitor.h"
#include "ui/detail/detail_info.h"
#include "ui/entity_tree/entity_tree.h"
#include "ui/entity_tree/host_column.h"
#include "ui/entity_tree/row_look.h"
#include "ui/problems/problem_rows.h"
#include "ui/zomlet_ui.h"

namespace {

// Runs once per change of the button, with the state after the change. The tree takes the new
// setting before it is passed to problems_refresh, so keep that call last; making it here spares
// the page a wait for the next one-second refresh.
void on_ros_names(GtkToggleButton* button, gpointer data) {
  auto* ui = static_cast<zomlet_ui*>(data);
  const bool on = gtk_toggle_button_get_active(button);
  entity_tree_set_ros_names(ui->entity_tree, on);
  detail_info_set_ros_names(ui->detail_info, on);
  // The page's rows are written again with the names (the analysis it
  // keeps knows which it used).
  problems_refresh(ui->problems, ui->entity_tree, zomlet_monitor_get_instance(), ui->problems_analysis);
}

void on_host(GtkToggleButton* button, gpointer data) {
  entity_tree_set_host_column(static_cast<zomlet_ui*>(data)->entity_tree, gtk_toggle_button_get_active(button));
}

// Null for an id the builder lacks as well as for an object of another type, since the GTK type
// check is false for null; callers then skip that option.
GObject* toggle(zomlet_ui* ui, const char* id) {
  GObject* object = gtk_builder_get_object(ui->builder, id);
  return GTK_IS_TOGGLE_BUTTON(object) ? object : nullptr;
}

}  // namespace

// Connecting emits nothing: a button already active in the window definition has no effect on the
// views until it is next toggled.
void view_options_attach(zomlet_ui* ui) {
  if (GObject* button = toggle(ui, "cb_ros_names")) g_signal_connect(button, "toggled", G_CALLBACK(on_ros_names), ui);
  if (GObject* button = toggle(ui, "cb_host")) g_signal_connect(button, "toggled", G_CALLBACK(on_host), ui);
}

// Matches handlers by their data pointer, so it removes whatever was connected to these buttons
// with ui, and nothing if attach never ran, as when creating the views fails early. It has to come
// before the views are destroyed, because the handlers reach them through ui.
void view_options_detach(zomlet_ui* ui) {
  for (const char* id : {"cb_ros_names", "cb_host"})
    if (GObject* button = toggle(ui, id)) g_signal_handlers_disconnect_by_data(button, ui);
}
