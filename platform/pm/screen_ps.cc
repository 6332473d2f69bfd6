// screen_ps.cc - WinGetScreenPS and WinReleasePS: the presentation space of the whole screen.

#include "pmwin.h"
#include "registry.h"

using pm::PresentationSpace;
using pm::Registry;

HPS WinGetScreenPS(HWND hwndDesktop) noexcept {
  return pm::WithRegistry<HPS>(NULLHANDLE, [&](Registry& r) -> HPS {
    const HAB hab = r.AnchorHandleOfThisThread();
    if (hab == NULLHANDLE || hwndDesktop != HWND_DESKTOP) return NULLHANDLE;
    return r.Add(r.presentation_spaces, std::make_unique<PresentationSpace>(PresentationSpace{hab}));
  });
}

BOOL WinReleasePS(HPS hps) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const PresentationSpace* ps = r.presentation_spaces.Find(hps);
    if (ps == nullptr || !ps->OnScreen()) return FALSE;
    pm::Anchor* anchor = r.anchors.Find(ps->hab);
    // What was drawn is on the screen, taken where the windows lie, when the PS is given back.
    if (ps->drawn_on && anchor != nullptr) anchor->Sync();
    r.presentation_spaces.Erase(hps);
    return TRUE;
  });
}
