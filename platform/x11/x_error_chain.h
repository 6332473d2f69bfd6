// x_error_chain.h - one place in Xlib's process-wide error handler chain: X errors and lost
// connections of the displays an owner watches are kept to those displays, and everyone else's go
// on to the handlers that were there before.
//
// Xlib's default handlers end the process: on an error reply it prints and exits, and so it does
// when the connection to the server breaks. The handlers are process-wide, so the chain installs
// its own only while one of its displays is watched, hands errors of every other display to the
// handlers it found (a host's own connection behaves as before), and puts those back when the
// last display is no longer watched. A handler installed over the chain's meanwhile is left in
// place, the chain's staying below it; an error passed down a chain of handlers that loops back
// here ends here.
//
// If the server goes away, the display is marked lost: its connection is dead for good, every
// later question about it says so, and closing it still frees the client side. The process goes
// on.
//
// Both the PM layer (each anchor block's display) and vidora-host (its TV window's display) use
// it. Each binary that links it has its own copy and its own place in the chain: a plug-in that
// holds the layer chains over the host's handlers like any other.
#pragma once

#include <X11/Xlib.h>

namespace xerror {

// Told of each error reply on a watched display, on the thread that met it, after the error is
// recorded. It must not make requests on the display.
using Report = void (*)(Display* dpy, const XErrorEvent& event);

// Starts watching dpy; call right after XOpenDisplay, before any request.
void Watch(Display* dpy, Report report = nullptr);
// Stops watching dpy; call after XCloseDisplay (which may still report errors).
void Unwatch(Display* dpy);

// Whether the server reported an error for a request numbered `first` or later, or the
// connection is lost. True for a display that is not watched.
bool FailedSince(Display* dpy, unsigned long first);
// Whether the connection is lost. True for a display that is not watched.
bool ConnectionLost(Display* dpy);

// Issues the requests of `issue`, waits until the server has handled them and tells whether all
// of them succeeded.
template <class Issue>
bool RunChecked(Display* dpy, Issue&& issue) {
  if (ConnectionLost(dpy)) return false;
  const unsigned long first = NextRequest(dpy);
  issue();
  XSync(dpy, False);
  return !FailedSince(dpy, first);
}

}  // namespace xerror
