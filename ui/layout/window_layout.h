// The window's layout kept between runs: its size, the positions of its two
// panes, the widths the user gave the entity tree's columns, and the option
// toggles, in a key file (GKeyFile) $XDG_STATE_HOME/zomlet/layout.ini
// (~/.local/state/zomlet/layout.ini without XDG_STATE_HOME).
//
// The file is made at the first save, when the window closes or the
// program ends otherwise. A file that cannot be read or parsed is ignored
// with a warning, and so is each value out of its range: the window then
// opens as its definition lays it out.
//
// GTK main thread only.
#pragma once
#include <string>

struct zomlet_ui;

// The key file's path.
std::string window_layout_path();
// Applies the saved layout to the window of ui (built, views made);
// nothing when there is no file.
void window_layout_restore(zomlet_ui* ui);
// Saves the layout as the widgets have it now, once per window: the first
// save (when the window's "destroy" begins, or at the end of the program)
// is the one kept. False after logging when the file cannot be written.
bool window_layout_save(zomlet_ui* ui);
// Saves when the window is destroyed.
void window_layout_watch(zomlet_ui* ui);
// At the end of the program, before the views go: saves unless saved, and
// stops watching.
void window_layout_finish(zomlet_ui* ui);
