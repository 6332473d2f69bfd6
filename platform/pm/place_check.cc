// place_check.cc - copies from the screen made again when the window they were taken at moved.
#include "place_check.h"

#include <algorithm>

#include "coords.h"
#include "x_error_chain.h"

namespace pm {
namespace {

// A window that keeps moving is taken where it was at the last of these.
constexpr int kMaxRedos = 3;

}  // namespace

void XCopy::Send(Display* dpy, GC gc) const {
  XCopyArea(dpy, from, to, gc, src_x, src_y, width, height, dst_x, dst_y);
}

void PlaceCheck::Expect(Window window, WindowPlace place) {
  window_ = window;
  given_ = place;
}

void PlaceCheck::Forget() {
  window_ = None;
  copies_.clear();
}

bool PlaceCheck::Uses(Drawable drawable) const {
  return std::any_of(copies_.begin(), copies_.end(), [drawable](const XCopy& c) {
    return c.from == drawable || c.to == drawable;
  });
}

void PlaceCheck::Keep(const XCopy& copy) {
  if (Pending()) copies_.push_back(copy);
}

void PlaceCheck::Settle(Display* dpy, GC gc, WindowSizes& sizes) {
  for (int redone = 0; Pending() && !copies_.empty(); ++redone) {
    sizes.CatchUp(dpy);
    const auto now = sizes.FindPlace(window_);
    // Gone, no longer watched, or reparented: the copies stay as they were taken.
    if (!now || *now == given_ || redone == kMaxRedos || xerror::ConnectionLost(dpy)) break;
    Redo(dpy, gc, now->x - given_.x, now->y - given_.y);
    given_ = *now;
    XSync(dpy, False);
  }
  Forget();
}

void PlaceCheck::Redo(Display* dpy, GC gc, int dx, int dy) const {
  for (XCopy copy : copies_) {
    if (copy.from_screen) {
      copy.src_x += dx;
      copy.src_y += dy;
      if (!FitsXPosition(copy.src_x) || !FitsXPosition(copy.src_y)) continue;
    }
    copy.Send(dpy, gc);
  }
}

}  // namespace pm
