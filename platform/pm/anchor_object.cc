// anchor_object.cc - an anchor block's display connection and the copy context made on it.
#include "pm_objects.h"
#include "x_error_trap.h"

namespace pm {
namespace {

XGc make_copy_gc(Display* dpy, Window root) {
  XGCValues values{};
  values.subwindow_mode = IncludeInferiors;
  values.graphics_exposures = False;
  return XGc(dpy, XCreateGC(dpy, root, GCSubwindowMode | GCGraphicsExposures, &values));
}

// Errors of the display are trapped from its first request on.
DisplayPtr attached(DisplayPtr display) {
  xerror::attach(display.get());
  return display;
}

}  // namespace

Anchor::Anchor(DisplayPtr display)
    : display_(attached(std::move(display))),
      screen_(DefaultScreen(display_.get())),
      copy_gc_(make_copy_gc(display_.get(), RootWindow(display_.get(), screen_))) {}

Anchor::~Anchor() {
  Display* dpy = display_.get();
  spare_.reset();
  copy_gc_.reset();
  display_.reset();
  xerror::detach(dpy);
}

void Anchor::keep_spare(XPixmap pixmap, ULONG cx, ULONG cy) {
  spare_ = std::move(pixmap);
  spare_cx_ = cx;
  spare_cy_ = cy;
}

XPixmap Anchor::take_spare(ULONG cx, ULONG cy) {
  XPixmap taken = std::move(spare_);
  if (cx == spare_cx_ && cy == spare_cy_) return taken;
  return XPixmap();  // another size: `taken` frees it
}

void Anchor::remember_size(Window window, LONG width, LONG height) {
  size_memo_ = SizeMemo{window, width, height, NextRequest(dpy())};
}

std::optional<std::pair<LONG, LONG>> Anchor::recall_size(Window window) {
  const auto memo = std::exchange(size_memo_, std::nullopt);
  if (!memo || memo->window != window || memo->next_request != NextRequest(dpy()))
    return std::nullopt;
  return std::pair{memo->width, memo->height};
}

}  // namespace pm
