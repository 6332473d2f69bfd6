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
#include "window_sizes.h"
#include "x_error_chain.h"

using pm::Anchor;
using pm::Registry;
using pm::WindowPlace;
using pm::WindowSize;

namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T, FreeReply> Reply(T* p) {
  return std::unique_ptr<T, FreeReply>(p);
}

// A window's size, asked for alongside other questions so that all share one round trip; the
// desktop's is known. A window asked about for the first time is watched from then on, so that
// its size is known without asking again (window_sizes.h). Errors are this question's answers:
// they reach no error handler.
class SizeQuestion {
 public:
  SizeQuestion(Anchor& anchor, xcb_connection_t* c, HWND hwnd, xcb_window_t id)
      : anchor_(anchor), c_(c), id_(id) {
    if (hwnd == HWND_DESKTOP) {
      known_ = WindowSize{anchor.ScreenWidth(), anchor.ScreenHeight()};
      return;
    }
    newWatch_ = !anchor.Sizes().Watched(id);
    if (newWatch_) watch_ = pm::WindowSizes::RequestNotices(c, id);
    geometry_ = xcb_get_geometry(c, id);
  }

  // Waits for the answer and keeps it; none if the handle is no window, or the window is gone.
  std::optional<WindowSize> Answer() {
    if (known_) return known_;
    xcb_generic_error_t* error = nullptr;
    const auto box = Reply(xcb_get_geometry_reply(c_, geometry_, &error));
    std::free(error);
    // Checked after a later request's reply has come: no round trip of its own. It fails for
    // a drawable that is no window, whose geometry the server gives all the same.
    if (newWatch_) {
      xcb_generic_error_t* refused = xcb_request_check(c_, watch_);
      if (refused != nullptr) {
        std::free(refused);
        return std::nullopt;
      }
    }
    if (!box) return std::nullopt;
    const WindowSize size{box->width, box->height};
    if (newWatch_)
      anchor_.Sizes().Record(anchor_.Dpy(), id_, size, watch_.sequence);
    else
      anchor_.Sizes().Update(id_, size);
    return size;
  }

 private:
  Anchor& anchor_;
  xcb_connection_t* c_;
  xcb_window_t id_;
  std::optional<WindowSize> known_;
  bool newWatch_ = false;
  xcb_void_cookie_t watch_{};
  xcb_get_geometry_cookie_t geometry_{};
};

// PM's offset between a window whose origin lies at `place` (X's root coordinates) and the
// desktop, from the window to the desktop.
POINTL PmOffsetToDesktop(const Anchor& anchor, WindowPlace place, const WindowSize& size) {
  return POINTL{place.x, anchor.ScreenHeight() - size.height - place.y};
}

POINTL Negated(const POINTL& p) { return POINTL{-p.x, -p.y}; }

// Between the desktop and a window whose parent is the root, the offset needs no question: the
// window's place and size are kept by the server's notices. The place is handed out to be
// checked when the drawing made with it ends (place_check.h).
std::optional<POINTL> KnownOffset(Anchor& anchor, HWND from, HWND to) {
  if ((from == HWND_DESKTOP) == (to == HWND_DESKTOP)) return std::nullopt;
  const Window window = from == HWND_DESKTOP ? to : from;
  const auto place = anchor.Sizes().FindPlace(window);
  const auto size = anchor.Sizes().Find(window);
  if (!place || !size) return std::nullopt;
  anchor.Check().Expect(window, *place);
  const POINTL offset = PmOffsetToDesktop(anchor, *place, *size);
  return from == HWND_DESKTOP ? Negated(offset) : offset;
}

// What to add to a point of `from` to have it in `to`'s coordinates: X's offset between the two
// origins, corrected for both windows counting rows from their bottom. The sizes and the offset
// are asked for together, in one round trip, so that they are of one instant. Between a window
// and the desktop its parent is asked for too: while that is the root, the window's place is
// kept from then on.
std::optional<POINTL> AskedOffset(Anchor& anchor, HWND from, HWND to) {
  xcb_connection_t* c = XGetXCBConnection(anchor.Dpy());
  const xcb_window_t from_id = from == HWND_DESKTOP ? anchor.Root() : from;
  const xcb_window_t to_id = to == HWND_DESKTOP ? anchor.Root() : to;
  SizeQuestion from_size(anchor, c, from, from_id);
  SizeQuestion to_size(anchor, c, to, to_id);
  const auto offset = xcb_translate_coordinates(c, from_id, to_id, 0, 0);
  const bool to_desktop = to == HWND_DESKTOP && from != HWND_DESKTOP;
  const bool from_desktop = from == HWND_DESKTOP && to != HWND_DESKTOP;
  const xcb_window_t window = to_desktop ? from_id : to_id;
  std::optional<xcb_query_tree_cookie_t> tree;
  if (to_desktop || from_desktop) tree = xcb_query_tree(c, window);
  const auto from_box = from_size.Answer();
  const auto to_box = to_size.Answer();
  xcb_generic_error_t* error = nullptr;
  const auto translated = Reply(xcb_translate_coordinates_reply(c, offset, &error));
  std::free(error);
  error = nullptr;
  const auto parent = tree ? Reply(xcb_query_tree_reply(c, *tree, &error)) : nullptr;
  std::free(error);
  if (!from_box || !to_box || !translated) return std::nullopt;  // not windows, or gone
  if (parent && parent->parent == anchor.Root()) {
    const WindowPlace place = to_desktop ? WindowPlace{translated->dst_x, translated->dst_y}
                                         : WindowPlace{-translated->dst_x, -translated->dst_y};
    anchor.Sizes().UpdatePlace(window, place);
    anchor.Check().Expect(window, place);
  }
  return POINTL{translated->dst_x, to_box->height - from_box->height - translated->dst_y};
}

std::optional<POINTL> PmOffset(Anchor& anchor, HWND from, HWND to) {
  if (from == NULLHANDLE || to == NULLHANDLE || xerror::ConnectionLost(anchor.Dpy()))
    return std::nullopt;
  // A place handed out before is checked first, if anything was copied with it.
  if (anchor.Check().HasCopies()) anchor.Sync();
  anchor.Check().Forget();
  anchor.Sizes().CatchUp(anchor.Dpy());  // the notices read, so that none pile up
  if (const auto known = KnownOffset(anchor, from, to)) return known;
  return AskedOffset(anchor, from, to);
}

// A window's size: known from its notices if it is watched, else asked for (and watched).
std::optional<WindowSize> QueryWindow(Anchor& anchor, HWND hwnd) {
  if (hwnd == HWND_DESKTOP) return WindowSize{anchor.ScreenWidth(), anchor.ScreenHeight()};
  if (hwnd == NULLHANDLE) return std::nullopt;
  anchor.Sizes().CatchUp(anchor.Dpy());
  if (xerror::ConnectionLost(anchor.Dpy())) return std::nullopt;
  if (const auto known = anchor.Sizes().Find(hwnd)) return known;
  return SizeQuestion(anchor, XGetXCBConnection(anchor.Dpy()), hwnd, hwnd).Answer();
}

}  // namespace

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt) noexcept {
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    Anchor* anchor = r.AnchorOfThisThread();
    if (anchor == nullptr || pptl == nullptr || cwpt < 1) return FALSE;
    const auto offset = PmOffset(*anchor, hwndFrom, hwndTo);
    if (!offset) return FALSE;
    for (LONG i = 0; i < cwpt; ++i) {
      pptl[i].x = static_cast<LONG>(int64_t{pptl[i].x} + offset->x);
      pptl[i].y = static_cast<LONG>(int64_t{pptl[i].y} + offset->y);
    }
    return TRUE;
  });
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) noexcept {
  if (prcl == nullptr) return FALSE;
  *prcl = RECTL{};
  return pm::WithRegistry<BOOL>(FALSE, [&](Registry& r) -> BOOL {
    Anchor* anchor = r.AnchorOfThisThread();
    if (anchor == nullptr) return FALSE;
    const auto size = QueryWindow(*anchor, hwnd);
    if (!size) return FALSE;
    *prcl = RECTL{0, 0, size->width, size->height};
    return TRUE;
  });
}
