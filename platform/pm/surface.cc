// surface.cc - presentation space to X drawable, and the copy in PM coordinates.
#include "surface.h"

#include "coords.h"
#include "x_error_trap.h"

namespace pm {

Anchor* anchor_of(Registry& r, const PresentationSpace& ps) { return r.anchors.find(ps.hab); }

std::optional<Surface> surface_of(Registry& r, const Anchor& anchor, const PresentationSpace& ps) {
  if (ps.on_screen()) return Surface{anchor.root(), anchor.screen_height(), true};
  const Bitmap* bitmap = r.bitmaps.find(ps.bitmap);
  if (bitmap == nullptr) return std::nullopt;
  return Surface{bitmap->pixmap.get(), static_cast<LONG>(bitmap->cy)};
}

bool copy_rect(const Anchor& anchor, const Surface& from, const RECTL& source, const Surface& to,
               const POINTL& target) {
  const int64_t width = int64_t{source.xRight} - source.xLeft;
  const int64_t height = int64_t{source.yTop} - source.yBottom;
  const int64_t src_x = source.xLeft;
  const int64_t src_y = x_top_of(source.yTop, from.height);
  const int64_t dst_x = target.x;
  const int64_t dst_y = x_top_of(int64_t{target.y} + height, to.height);
  if (!fits_x_size(width) || !fits_x_size(height)) return false;
  if (!fits_x_position(src_x) || !fits_x_position(src_y) || !fits_x_position(dst_x) ||
      !fits_x_position(dst_y))
    return false;
  if (xerror::connection_lost(anchor.dpy())) return false;
  XCopyArea(anchor.dpy(), from.drawable, to.drawable, anchor.copy_gc(), static_cast<int>(src_x),
            static_cast<int>(src_y), static_cast<unsigned>(width), static_cast<unsigned>(height),
            static_cast<int>(dst_x), static_cast<int>(dst_y));
  if (to.on_screen) XFlush(anchor.dpy());  // seen at once; a copy into a bitmap can wait
  return !xerror::connection_lost(anchor.dpy());
}

}  // namespace pm
