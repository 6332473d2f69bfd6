// surface.h - what a presentation space draws on: the screen's root window, or the bitmap
// selected into a memory presentation space; and the one copy the layer makes between two.
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "registry.h"

namespace pm {

struct Surface {
  Drawable drawable;
  LONG height;  // in rows, for the flip between PM's coordinates and X's
  bool on_screen = false;
};

// The anchor block of a presentation space, if both are alive.
Anchor* AnchorOf(Registry& r, const PresentationSpace& ps);
// The surface of a presentation space; none for a memory presentation space without a bitmap.
std::optional<Surface> SurfaceOf(Registry& r, const Anchor& anchor, const PresentationSpace& ps);

// Copies the PM rectangle `source` of `from` unchanged in size so that its lower-left corner
// lands on `target` in `to`. False if the rectangle is empty or too large for X, or the connection
// is lost. The copy is queued, not waited for: both surfaces are the layer's own or the root window,
// of one depth, so the server has nothing to refuse. Releasing a screen presentation space waits
// for what was drawn into it (Anchor::Sync), and checks the place of a window handed out before.
bool CopyRect(Anchor& anchor, const Surface& from, const RECTL& source, const Surface& to,
               const POINTL& target);

}  // namespace pm
