// screen_ps.cc - WinGetScreenPS and WinReleasePS: the presentation space of the whole screen.
#include <X11/Xlib.h>

#include "pmwin.h"
#include "registry.h"
#include "x_error_chain.h"

using pm::PresentationSpace;
using pm::Registry;

HPS WinGetScreenPS(HWND hwndDesktop) {
  return pm::WithRegistry<HPS>(NULLHANDLE, [&](Registry& r) -> HPS {
    const HAB hab = r.AnchorHandleOfThisThread();
    if (hab == NULLHANDLE || hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
    return r.Add(r.presentation_spaces, std::make_unique<PresentationSpace>(PresentationSpace{hab}));
  });
}

BOOL WinReleasePS(HPS hps) {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const PresentationSpace* ps = r.presentation_spaces.Find(hps);
    if (ps == nullptr || !ps->OnScreen()) return FALSE;
    const pm::Anchor* anchor = r.anchors.Find(ps->hab);
    if (ps->drawn_on && anchor != nullptr && !pm::xerror::ConnectionLost(anchor->Dpy()))
      XSync(anchor->Dpy(), False);  // what was drawn is on the screen when the PS is given back
    r.presentation_spaces.Erase(hps);
    return TRUE;
  });
}
