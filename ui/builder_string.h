// The window definition (GtkBuilder XML of ui/window.ui), compiled into the
// program as one NUL-terminated string.
#pragma once

extern const char BUILDER_STRING[];
