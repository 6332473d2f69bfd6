// surface.cc - presentation space to X drawable, and the copy in PM coordinates.
#include "surface.h"

#include "coords.h"
#include "x_error_chain.h"

namespace pm {

Anchor* AnchorOf(Registry& r, const PresentationSpace& ps) { return r.anchors.Find(ps.hab); }

std::optional<Surface> SurfaceOf(Registry& r, const Anchor& anchor, const PresentationSpace& ps) {
  if (ps.OnScreen()) return Surface{anchor.Root(), anchor.ScreenHeight(), true};
  const Bitmap* bitmap = r.bitmaps.Find(ps.bitmap);
  if (bitmap == nullptr) return std::nullopt;
  // The Surface borrows the pixmap's id without owning it, so it must not outlive the Bitmap in
  // the registry.
  return Surface{bitmap->pixmap.get(), static_cast<LONG>(bitmap->cy)};
}

bool CopyRect(Anchor& anchor, const Surface& from, const RECTL& source, const Surface& to,
               const POINTL& target) {
  // Widened to 64 bits before subtracting, so corners at opposite ends of LONG's range cannot
  // overflow; an inverted rectangle gives a negative size.
  const int64_t width = int64_t{source.xRight} - source.xLeft;
  const int64_t height = int64_t{source.yTop} - source.yBottom;
  const int64_t src_x = source.xLeft;
  const int64_t src_y = XTopOf(source.yTop, from.height);
  const int64_t dst_x = target.x;
  // The target is the lower-left corner but X wants the top one: target.y 10 and height 20 make a
  // top edge of 30, which is then flipped against the destination's own height.
  const int64_t dst_y = XTopOf(int64_t{target.y} + height, to.height);
  // These range checks must come before the narrowing casts below.
  if (!FitsXSize(width) || !FitsXSize(height)) return false;
  if (!FitsXPosition(src_x) || !FitsXPosition(src_y) || !FitsXPosition(dst_x) ||
      !FitsXPosition(dst_y))
    return false;
  if (xerror::ConnectionLost(anchor.Dpy())) return false;
  // Done before this copy is sent, so that the list is emptied for Keep.
  if (anchor.Check().Full()) anchor.Sync();
  const XCopy copy{from.drawable,           to.drawable,
                   static_cast<int>(src_x), static_cast<int>(src_y),
                   static_cast<unsigned>(width), static_cast<unsigned>(height),
                   static_cast<int>(dst_x), static_cast<int>(dst_y),
                   from.on_screen};
  copy.Send(anchor.Dpy(), anchor.CopyGc());
  // While a copy is kept, PmOffset syncs before it hands out another offset.
  anchor.Check().Keep(copy);
  // Sent with the round trip that ends the drawing: copies and question in one write.
  return !xerror::ConnectionLost(anchor.Dpy());
}

}  // namespace pm
