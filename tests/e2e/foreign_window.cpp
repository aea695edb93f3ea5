/*
 * Wraps another process's X window in a GdkWindow, copies its pixels at their current size and
 * releases the wrapper; an empty size gives null without a copy.
 */
#include "foreign_window.h"

#include <gdk/gdkx.h>

namespace e2e {

GdkPixbuf* capture_foreign_window(unsigned long window) {
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), window);
  if (foreign == nullptr) return nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  gdk_window_get_geometry(foreign, &x, &y, &width, &height);
  GdkPixbuf* pixbuf = width > 0 && height > 0 ? gdk_pixbuf_get_from_window(foreign, 0, 0, width, height) : nullptr;
  g_object_unref(foreign);
  return pixbuf;
}

}  // namespace e2e
