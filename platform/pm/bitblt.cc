// bitblt.cc - GpiBitBlt: same-size source copies between presentation spaces of one anchor block.
#include <cstdint>

#include "pmgpi.h"
#include "registry.h"
#include "surface.h"

using pm::Registry;

namespace {

// Checks the request, finds both presentation spaces and their shared anchor block, turns each
// space into a surface and hands one rectangle copy to CopyRect. Corner arithmetic is done in 64
// bits and has to pass FitsLong before it is narrowed to the LONG fields of a RECTL.
bool FitsLong(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

bool Supported(LONG lCount, const POINTL* points, LONG lRop, ULONG flOptions) {
  return points != nullptr && (lCount == 3 || lCount == 4) && lRop == ROP_SRCCOPY &&
         flOptions <= BBO_IGNORE;
}

}  // namespace

LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop,
               ULONG flOptions) noexcept {
  return pm::WithRegistry<LONG>(GPI_ERROR, [&](Registry& r) -> LONG {
    if (!Supported(lCount, aptlPoints, lRop, flOptions)) return GPI_ERROR;
    const pm::PresentationSpace* target_ps = r.presentation_spaces.Find(hpsTarget);
    const pm::PresentationSpace* source_ps = r.presentation_spaces.Find(hpsSource);
    if (target_ps == nullptr || source_ps == nullptr || target_ps->hab != source_ps->hab)
      return GPI_ERROR;
    pm::Anchor* anchor = pm::AnchorOf(r, *target_ps);
    if (anchor == nullptr) return GPI_ERROR;
    const auto target = pm::SurfaceOf(r, *anchor, *target_ps);
    const auto source = pm::SurfaceOf(r, *anchor, *source_ps);
    if (!target || !source) return GPI_ERROR;

    const POINTL* p = aptlPoints;
    const int64_t width = int64_t{p[1].x} - p[0].x;
    const int64_t height = int64_t{p[1].y} - p[0].y;
    const int64_t right = int64_t{p[2].x} + width;
    const int64_t top = int64_t{p[2].y} + height;
    if (!FitsLong(width) || !FitsLong(height) || !FitsLong(right) || !FitsLong(top))
      return GPI_ERROR;
    // With target corners (10,10) and (30,25) and the source at (5,5), right is 25 and top is 20,
    // so a fourth point other than (25,20) would need scaling and fails.
    if (lCount == 4 && (p[3].x != right || p[3].y != top)) return GPI_ERROR;  // no stretching
    const RECTL from{p[2].x, p[2].y, static_cast<LONG>(right), static_cast<LONG>(top)};
    if (!pm::CopyRect(*anchor, *source, from, *target, p[0])) return GPI_ERROR;
    // Marked only once CopyRect has succeeded; target_ps points to a const object, hence the
    // second lookup.
    r.presentation_spaces.Find(hpsTarget)->drawn_on = true;
    return GPI_OK;
  });
}
