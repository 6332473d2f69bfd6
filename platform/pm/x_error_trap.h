// x_error_trap.h - X errors and lost connections of the layer's own displays become failed calls.
//
// Xlib's default handlers end the process: on an error reply it prints and exits, and so it does
// when the connection to the server breaks. The handlers are process-wide, so the trap installs
// its own only while one of the layer's displays is open, hands errors of every other display to
// the handlers it found (a host's own connection behaves as before), and puts those back when the
// last display is closed. A handler installed over the trap's meanwhile is left in place, the
// trap's staying below it; an error passed down a chain that loops back to the trap ends there.
//
// If the server goes away, the display is marked lost: its connection is dead for good, every
// later call on it fails, and WinTerminate still frees the client side. The process goes on.
#pragma once

#include <X11/Xlib.h>

namespace pm::xerror {

// Starts watching dpy; call right after XOpenDisplay, before any request.
void attach(Display* dpy);
// Stops watching dpy; call after XCloseDisplay (which may still report errors).
void detach(Display* dpy);

// Whether the server reported an error for a request numbered `first` or later, or the
// connection is lost.
bool failed_since(Display* dpy, unsigned long first);
bool connection_lost(Display* dpy);

// Issues the requests of `issue`, waits until the server has handled them and tells whether all
// of them succeeded.
template <class Issue>
bool run_checked(Display* dpy, Issue&& issue) {
  if (connection_lost(dpy)) return false;
  const unsigned long first = NextRequest(dpy);
  issue();
  XSync(dpy, False);
  return !failed_since(dpy, first);
}

}  // namespace pm::xerror
