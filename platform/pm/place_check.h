// place_check.h - a window's place handed out from the server's notices, without a round trip of
// its own, and checked at the round trip that ends the drawing made with it.
//
// Once the layer has told where a window lies, the copies it sends until the next round trip
// may have been taken from the screen at that place. By that round trip's reply the notices of
// every move the server made before it have come (window_sizes.h). If they show the window
// elsewhere, the copies are sent again, those from the screen shifted by the move, so that what
// they drew is taken from where the window lies as of the round trip.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

#include "window_sizes.h"

namespace pm {

// One copy as X takes it: a rectangle of `from` at (src_x, src_y) to (dst_x, dst_y) in `to`.
struct XCopy {
  Drawable from;
  Drawable to;
  int src_x, src_y;
  unsigned width, height;
  int dst_x, dst_y;
  bool from_screen;
  void Send(Display* dpy, GC gc) const;
};

class PlaceCheck {
 public:
  // Beyond this many copies in one drawing the place is checked at once (a round trip).
  static constexpr size_t kCapacity = 32;

  // The place of `window` was handed out: copies from now on are kept until Settle.
  void Expect(Window window, WindowPlace place);
  // Nothing to check any more: a place handed out since nothing was copied is just forgotten.
  void Forget();
  bool Pending() const { return window_ != None; }
  bool HasCopies() const { return !copies_.empty(); }
  bool Full() const { return copies_.size() >= kCapacity; }
  bool Uses(Drawable drawable) const;
  // Keeps a copy just sent, while a place is pending.
  void Keep(const XCopy& copy);

  // Right after a round trip: while the notices that came show the window moved since its place
  // was handed out, sends the kept copies again at the new place and makes another round trip
  // (a few times at most). Then nothing is pending.
  void Settle(Display* dpy, GC gc, WindowSizes& sizes);

 private:
  void Redo(Display* dpy, GC gc, int dx, int dy) const;

  Window window_ = None;
  WindowPlace given_{0, 0};
  std::vector<XCopy> copies_;
};

}  // namespace pm
