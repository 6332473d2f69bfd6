// screen_ps.cc - WinGetScreenPS and WinReleasePS: the presentation space of the whole screen.
#include <X11/Xlib.h>

#include "pmwin.h"
#include "registry.h"
#include "x_error_trap.h"

using pm::PresentationSpace;
using pm::Registry;

HPS WinGetScreenPS(HWND hwndDesktop) {
  return pm::with_registry<HPS>(NULLHANDLE, [&](Registry& r) -> HPS {
    const HAB hab = r.anchor_handle_of_this_thread();
    if (hab == NULLHANDLE || hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
    return r.add(r.presentation_spaces, std::make_unique<PresentationSpace>(PresentationSpace{hab}));
  });
}

BOOL WinReleasePS(HPS hps) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const PresentationSpace* ps = r.presentation_spaces.find(hps);
    if (ps == nullptr || !ps->on_screen()) return FALSE;
    const pm::Anchor* anchor = r.anchors.find(ps->hab);
    if (ps->drawn_on && anchor != nullptr && !pm::xerror::connection_lost(anchor->dpy()))
      XSync(anchor->dpy(), False);  // what was drawn is on the screen when the PS is given back
    r.presentation_spaces.erase(hps);
    return TRUE;
  });
}
