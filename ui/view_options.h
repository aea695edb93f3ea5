// The options of the window's "More options" popover, which reach more
// than one view: "Show ROS 2 names" (the entity tree, the Problems page and
// the detail panel) and "Show host" (the entity tree's Host column).
//
// GTK main thread only.
#pragma once

struct zomlet_ui;

// Connects cb_ros_names and cb_host (each may be missing) to ui's views.
void view_options_attach(zomlet_ui* ui);
// Disconnects them.
void view_options_detach(zomlet_ui* ui);
