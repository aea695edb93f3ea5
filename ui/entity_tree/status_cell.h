// The Status cell of the entity tree. A status text can hold two lines
// ("Topic type mismatched!\nInconsistent topic!"), but in fixed-height mode
// every row is as tall as the one-line row GTK measured first, so a second
// line would be cut off. The cell shows the lines side by side instead; the
// store keeps the text as written. The cell function is row_look.h's.
#pragma once
#include <gtk/gtk.h>

#include <string>

// The text as the cell shows it: its lines joined by " \u00b7 ".
std::string status_cell_display(const char* text);
