// window.cc - WinMapWindowPoints and WinQueryWindowRect over X windows, in PM's coordinates.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "pmwin.h"
#include "registry.h"
#include "x_error_trap.h"

using pm::Anchor;
using pm::Registry;

namespace {

struct WindowBox {
  Window xid;
  LONG width;
  LONG height;
};

std::optional<WindowBox> query_window(const Anchor& anchor, HWND hwnd) {
  if (hwnd == HWND_DESKTOP) return WindowBox{anchor.root(), anchor.screen_width(), anchor.screen_height()};
  if (hwnd == NULLHANDLE || pm::xerror::connection_lost(anchor.dpy())) return std::nullopt;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(anchor.dpy(), hwnd, &attributes)) return std::nullopt;
  return WindowBox{hwnd, attributes.width, attributes.height};
}

// What to add to a point of `from` to have it in `to`'s coordinates: X's offset between the two
// origins, corrected for both windows counting rows from their bottom.
std::optional<POINTL> pm_offset(const Anchor& anchor, const WindowBox& from, const WindowBox& to) {
  int dx = 0;
  int dy = 0;
  Window child = None;
  if (!XTranslateCoordinates(anchor.dpy(), from.xid, to.xid, 0, 0, &dx, &dy, &child))
    return std::nullopt;
  return POINTL{dx, to.height - from.height - dy};
}

}  // namespace

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const Anchor* anchor = r.anchor_of_this_thread();
    if (anchor == nullptr || pptl == nullptr || cwpt < 1) return FALSE;
    const auto from = query_window(*anchor, hwndFrom);
    const auto to = query_window(*anchor, hwndTo);
    if (!from || !to) return FALSE;
    const auto offset = pm_offset(*anchor, *from, *to);
    if (!offset) return FALSE;
    for (LONG i = 0; i < cwpt; ++i) {
      pptl[i].x = static_cast<LONG>(int64_t{pptl[i].x} + offset->x);
      pptl[i].y = static_cast<LONG>(int64_t{pptl[i].y} + offset->y);
    }
    return TRUE;
  });
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
  if (prcl == nullptr) return FALSE;
  *prcl = RECTL{};
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    const Anchor* anchor = r.anchor_of_this_thread();
    if (anchor == nullptr) return FALSE;
    const auto box = query_window(*anchor, hwnd);
    if (!box) return FALSE;
    *prcl = RECTL{0, 0, box->width, box->height};
    return TRUE;
  });
}
