// window.cc - WinMapWindowPoints and WinQueryWindowRect over X windows, in PM's coordinates.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "pmwin.h"
#include "registry.h"
#include "x_error_trap.h"

using pm::Anchor;
using pm::Registry;

namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T, FreeReply> reply(T* p) {
  return std::unique_ptr<T, FreeReply>(p);
}

struct WindowBox {
  Window xid;
  LONG width;
  LONG height;
};

std::optional<WindowBox> query_window(Anchor& anchor, HWND hwnd) {
  if (hwnd == HWND_DESKTOP) return WindowBox{anchor.root(), anchor.screen_width(), anchor.screen_height()};
  if (hwnd == NULLHANDLE || pm::xerror::connection_lost(anchor.dpy())) return std::nullopt;
  if (const auto size = anchor.recall_size(hwnd)) return WindowBox{hwnd, size->first, size->second};
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(anchor.dpy(), hwnd, &attributes)) return std::nullopt;
  return WindowBox{hwnd, attributes.width, attributes.height};
}

struct Size {
  LONG width;
  LONG height;
};

// A window's size is asked for with the offset; the desktop's is known.
class SizeQuestion {
 public:
  SizeQuestion(const Anchor& anchor, xcb_connection_t* c, HWND hwnd, xcb_window_t id) : c_(c) {
    if (hwnd == HWND_DESKTOP)
      known_ = Size{anchor.screen_width(), anchor.screen_height()};
    else
      cookie_ = xcb_get_geometry(c, id);
  }
  std::optional<Size> answer() {
    if (known_) return known_;
    const auto box = reply(xcb_get_geometry_reply(c_, cookie_, nullptr));
    if (!box) return std::nullopt;
    return Size{box->width, box->height};
  }

 private:
  xcb_connection_t* c_;
  std::optional<Size> known_;
  xcb_get_geometry_cookie_t cookie_{};
};

// What to add to a point of `from` to have it in `to`'s coordinates: X's offset between the two
// origins, corrected for both windows counting rows from their bottom. The sizes and the offset
// are asked for together, in one round trip.
std::optional<POINTL> pm_offset(Anchor& anchor, HWND from, HWND to) {
  if (from == NULLHANDLE || to == NULLHANDLE || pm::xerror::connection_lost(anchor.dpy()))
    return std::nullopt;
  xcb_connection_t* c = XGetXCBConnection(anchor.dpy());
  const xcb_window_t from_id = from == HWND_DESKTOP ? anchor.root() : from;
  const xcb_window_t to_id = to == HWND_DESKTOP ? anchor.root() : to;
  SizeQuestion from_size(anchor, c, from, from_id);
  SizeQuestion to_size(anchor, c, to, to_id);
  const auto offset = xcb_translate_coordinates(c, from_id, to_id, 0, 0);
  const auto from_box = from_size.answer();
  const auto to_box = to_size.answer();
  const auto translated = reply(xcb_translate_coordinates_reply(c, offset, nullptr));
  if (!from_box || !to_box || !translated) return std::nullopt;  // not windows, or gone
  if (from != HWND_DESKTOP) anchor.remember_size(from_id, from_box->width, from_box->height);
  return POINTL{translated->dst_x, to_box->height - from_box->height - translated->dst_y};
}

}  // namespace

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt) {
  return pm::with_registry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    Anchor* anchor = r.anchor_of_this_thread();
    if (anchor == nullptr || pptl == nullptr || cwpt < 1) return FALSE;
    const auto offset = pm_offset(*anchor, hwndFrom, hwndTo);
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
    Anchor* anchor = r.anchor_of_this_thread();
    if (anchor == nullptr) return FALSE;
    const auto box = query_window(*anchor, hwnd);
    if (!box) return FALSE;
    *prcl = RECTL{0, 0, box->width, box->height};
    return TRUE;
  });
}
