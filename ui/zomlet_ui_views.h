// Private to the UI controller and its tests: the steps of zomlet_ui_create
// that need neither the style sheet nor the monitor's participant.
#pragma once
#include <gtk/gtk.h>

struct zomlet_ui;

// Builds the window from BUILDER_STRING and connects its handlers; null
// after logging "Cannot create UI builder". GTK must be initialised.
GtkBuilder* zomlet_ui_build_window();
// Creates the entity tree, the QoS view, the detail panel and the Problems
// page on ui->builder and wires the tree's and the page's selections to ui.
// False after logging; the views made so far are destroyed.
bool zomlet_ui_create_views(zomlet_ui* ui);
// Destroys whichever views exist, in the order entity tree, QoS view,
// detail panel, Problems page.
void zomlet_ui_destroy_views(zomlet_ui* ui);
