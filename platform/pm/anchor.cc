// anchor.cc - WinInitialize and WinTerminate: an anchor block per thread, one display connection
// each.
#include <X11/Xlib.h>

#include "pmwin.h"
#include "registry.h"

using pm::Registry;

HAB WinInitialize(ULONG flOptions) noexcept {
  return pm::WithRegistry<HAB>(NULLHANDLE, [&](Registry& r) -> HAB {
    if (flOptions != 0 || r.AnchorHandleOfThisThread() != NULLHANDLE) return NULLHANDLE;
    pm::DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return NULLHANDLE;
    return r.Add(r.anchors, std::make_unique<pm::Anchor>(std::move(display)));
  });
}

BOOL WinTerminate(HAB hab) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL { return r.Terminate(hab); });
}
