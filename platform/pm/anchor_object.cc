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
  copy_gc_.reset();
  display_.reset();
  xerror::detach(dpy);
}

}  // namespace pm
