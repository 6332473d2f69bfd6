// anchor.cc - WinInitialize and WinTerminate: an anchor block per thread, one display connection
// each.
#include <X11/Xlib.h>

#include "pmwin.h"
#include "registry.h"

using pm::Registry;

HAB WinInitialize(ULONG flOptions) {
  return pm::with_registry<HAB>(NULLHANDLE, [&](Registry& r) -> HAB {
    if (flOptions != 0 || r.anchor_handle_of_this_thread() != NULLHANDLE) return NULLHANDLE;
    pm::DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return NULLHANDLE;
    return r.add(r.anchors, std::make_unique<pm::Anchor>(std::move(display)));
  });
}

BOOL WinTerminate(HAB hab) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL { return r.terminate(hab); });
}
