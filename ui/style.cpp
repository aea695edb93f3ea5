#include "ui/style.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "middleware/util.h"

const char* zomlet_style_find() {
  const char* candidate = getenv("ZOMLET_STYLE");
  if (candidate == nullptr) candidate = "style.css";
  if (DDS::file_exists(candidate)) return candidate;
  // A named file that is missing falls back to the fixed place, not to the
  // working directory.
  if (DDS::file_exists(ZOMLET_STYLE_FALLBACK)) return ZOMLET_STYLE_FALLBACK;
  return nullptr;
}

void css_load(const char* path) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gdk_display_get_default_screen(gdk_display_get_default()),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  GError* error = nullptr;
  gtk_css_provider_load_from_path(provider, path, &error);
  // Load and parse errors are deliberately not reported.
  g_clear_error(&error);
  g_object_unref(provider);
}
