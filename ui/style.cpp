#include "ui/style.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "app/logger.h"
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

namespace {

// Each rule GTK cannot parse, with its file and line; the rest of the
// sheet still applies and the window still opens.
void on_parsing_error(GtkCssProvider*, GtkCssSection* section, GError* error, gpointer data) {
  *static_cast<bool*>(data) = true;
  GFile* file = section != nullptr ? gtk_css_section_get_file(section) : nullptr;
  gchar* name = file != nullptr ? g_file_get_path(file) : nullptr;
  const unsigned line = section != nullptr ? gtk_css_section_get_start_line(section) + 1 : 0;
  ZLOG(DDS::LOG_LEVEL_WARN, "Style %s:%u: %s", name != nullptr ? name : "style.css", line,
       error != nullptr ? error->message : "cannot be parsed");
  g_free(name);
}

}  // namespace

void css_load(const char* path) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gdk_display_get_default_screen(gdk_display_get_default()),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  bool reported = false;
  const gulong handler = g_signal_connect(provider, "parsing-error", G_CALLBACK(on_parsing_error), &reported);
  GError* error = nullptr;
  gtk_css_provider_load_from_path(provider, path, &error);
  g_signal_handler_disconnect(provider, handler);
  // A failure the signal did not cover (the file cannot be read).
  if (error != nullptr && !reported) ZLOG(DDS::LOG_LEVEL_WARN, "Style %s: %s", path, error->message);
  g_clear_error(&error);
  g_object_unref(provider);
}
