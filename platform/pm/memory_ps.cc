// memory_ps.cc - GpiCreatePS and GpiDestroyPS for memory device contexts, and the device's bitmap
// formats.
#include <algorithm>

#include "pmgpi.h"
#include "registry.h"

using pm::PresentationSpace;
using pm::Registry;

// Creates and destroys the presentation spaces of memory device contexts and reports the display's
// bitmap format. Context and space refer to each other by handle: creation sets both sides, and
// destruction unlinks the context and the selected bitmap before it erases the space.
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL /*psizlSize*/, ULONG flOptions) noexcept {
  return pm::WithRegistry<HPS>(GPI_ERROR, [&](Registry& r) -> HPS {
    if ((flOptions & GPIA_ASSOC) == 0 || (flOptions & PS_UNITS) != PU_PELS) return GPI_ERROR;
    pm::DeviceContext* dc = r.device_contexts.Find(hdc);
    if (!r.anchors.Contains(hab) || dc == nullptr || dc->hab != hab ||
        dc->associated != NULLHANDLE)
      return GPI_ERROR;
    const HPS hps =
        r.Add(r.presentation_spaces, std::make_unique<PresentationSpace>(PresentationSpace{hab, hdc}));
    // Set after Add, which can throw when memory runs out; the context then stays unassociated and
    // usable.
    dc->associated = hps;
    return hps;
  });
}

BOOL GpiDestroyPS(HPS hps) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const PresentationSpace* ps = r.presentation_spaces.Find(hps);
    // A screen presentation space is released with WinReleasePS instead.
    if (ps == nullptr || ps->OnScreen()) return FALSE;
    if (pm::Bitmap* bitmap = r.bitmaps.Find(ps->bitmap)) bitmap->selected_in = NULLHANDLE;
    if (pm::DeviceContext* dc = r.device_contexts.Find(ps->dc)) dc->associated = NULLHANDLE;
    // Erased last, because ps points to the object this destroys.
    r.presentation_spaces.Erase(hps);
    return TRUE;
  });
}

BOOL GpiQueryDeviceBitmapFormats(HPS hps, LONG lCount, PLONG alArray) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const PresentationSpace* ps = r.presentation_spaces.Find(hps);
    const pm::Anchor* anchor = ps != nullptr ? r.anchors.Find(ps->hab) : nullptr;
    if (anchor == nullptr || lCount < 1 || alArray == nullptr) return FALSE;
    const LONG formats[] = {1, anchor->Depth()};  // planes, bits per pel
    // An lCount of 1 gets the planes value alone; an lCount of 5 gets both values and keeps its
    // last three elements unchanged.
    std::copy_n(formats, std::min<LONG>(lCount, 2), alArray);
    return TRUE;
  });
}
