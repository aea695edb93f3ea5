// A window of another process on the display GTK was opened on, read
// through GDK in this process: faster than a screenshot program, so a test
// that waits for the window to change sees the change when it happens.
// Kept apart because GDK's X11 header brings Xlib's macros, which clash
// with GoogleTest.
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace e2e {

// The pixels of X window `window` (a new reference, the caller's), or null
// when it cannot be read (gone, unmapped).
GdkPixbuf* capture_foreign_window(unsigned long window);

}  // namespace e2e
