// Asks an X window to close as a window manager's close button does
// (WM_PROTOCOLS / WM_DELETE_WINDOW) on the display named by DISPLAY. Kept
// apart because Xlib's macros (None, Status, ...) clash with GoogleTest.
#pragma once

namespace e2e {

bool ask_window_to_close(unsigned long window);

}  // namespace e2e
