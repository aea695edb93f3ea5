/*
 * Sends the close request as one client message over its own short-lived X connection.
 */
#include "window_close.h"

#include <X11/Xlib.h>

namespace e2e {

bool ask_window_to_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, it goes to the client that created the window.
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  // Nonzero says the event could be encoded, not that the window closed.
  return sent != 0;
}

}  // namespace e2e
