// draw_bitmap.cc - WinDrawBitmap: a bitmap painted unstretched into a presentation space.
#include "pmwin.h"
#include "registry.h"
#include "surface.h"

using pm::Registry;

namespace {

bool inside(const RECTL& part, const RECTL& whole) {
  return part.xLeft >= whole.xLeft && part.yBottom >= whole.yBottom &&
         part.xRight <= whole.xRight && part.yTop <= whole.yTop;
}

}  // namespace

BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG /*clrFore*/,
                   LONG /*clrBack*/, ULONG fl) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    if (fl != DBM_NORMAL || pptlDst == nullptr) return FALSE;
    pm::PresentationSpace* ps = r.presentation_spaces.find(hpsDst);
    const pm::Bitmap* bitmap = r.bitmaps.find(hbm);
    if (ps == nullptr || bitmap == nullptr || ps->hab != bitmap->hab) return FALSE;
    const pm::Anchor* anchor = pm::anchor_of(r, *ps);
    if (anchor == nullptr) return FALSE;
    const auto target = pm::surface_of(r, *anchor, *ps);
    if (!target) return FALSE;
    const RECTL whole{0, 0, static_cast<LONG>(bitmap->cx), static_cast<LONG>(bitmap->cy)};
    const RECTL part = pwrcSrc != nullptr ? *pwrcSrc : whole;
    if (!inside(part, whole)) return FALSE;
    const pm::Surface source{bitmap->pixmap.get(), whole.yTop};
    if (!pm::copy_rect(*anchor, source, part, *target, *pptlDst)) return FALSE;
    ps->drawn_on = true;
    return TRUE;
  });
}
