// draw_bitmap.cc - WinDrawBitmap: a bitmap painted unstretched into a presentation space.
#include "pmwin.h"
#include "registry.h"
#include "surface.h"

using pm::Registry;

namespace {

// Paints a bitmap, or a part of it, by treating its pixmap as a source surface for CopyRect, as
// GpiBitBlt does with a presentation space. The bitmap need not be selected anywhere, but it must
// belong to the target's anchor block.
bool Inside(const RECTL& part, const RECTL& whole) {
  return part.xLeft >= whole.xLeft && part.yBottom >= whole.yBottom &&
         part.xRight <= whole.xRight && part.yTop <= whole.yTop;
}

}  // namespace

BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG /*clrFore*/,
                   LONG /*clrBack*/, ULONG fl) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    if (fl != DBM_NORMAL || pptlDst == nullptr) return FALSE;
    pm::PresentationSpace* ps = r.presentation_spaces.Find(hpsDst);
    const pm::Bitmap* bitmap = r.bitmaps.Find(hbm);
    if (ps == nullptr || bitmap == nullptr || ps->hab != bitmap->hab) return FALSE;
    pm::Anchor* anchor = pm::AnchorOf(r, *ps);
    if (anchor == nullptr) return FALSE;
    const auto target = pm::SurfaceOf(r, *anchor, *ps);
    if (!target) return FALSE;
    const RECTL whole{0, 0, static_cast<LONG>(bitmap->cx), static_cast<LONG>(bitmap->cy)};
    const RECTL part = pwrcSrc != nullptr ? *pwrcSrc : whole;
    // Right and top edges are exclusive: on a 100x50 bitmap a part with xRight 100 and yTop 50
    // passes, while xRight 101 fails the call instead of being clipped.
    if (!Inside(part, whole)) return FALSE;
    const pm::Surface source{bitmap->pixmap.get(), whole.yTop};
    if (!pm::CopyRect(*anchor, source, part, *target, *pptlDst)) return FALSE;
    ps->drawn_on = true;
    return TRUE;
  });
}
