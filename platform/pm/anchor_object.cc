// anchor_object.cc - an anchor block's display connection and the copy context made on it.
#include "pm_objects.h"
#include "x_error_chain.h"

namespace pm {
namespace {

XGc MakeCopyGc(Display* dpy, Window root) {
  XGCValues values{};
  values.subwindow_mode = IncludeInferiors;
  values.graphics_exposures = False;
  return XGc(dpy, XCreateGC(dpy, root, GCSubwindowMode | GCGraphicsExposures, &values));
}

// Errors of the display are kept to it from its first request on.
DisplayPtr Watched(DisplayPtr display) {
  xerror::Watch(display.get());
  return display;
}

}  // namespace

Anchor::Anchor(DisplayPtr display)
    : display_(Watched(std::move(display))),
      screen_(DefaultScreen(display_.get())),
      copyGc_(MakeCopyGc(display_.get(), RootWindow(display_.get(), screen_))) {}

Anchor::~Anchor() {
  Display* dpy = display_.get();
  spare_.reset();
  copyGc_.reset();
  display_.reset();
  xerror::Unwatch(dpy);
}

void Anchor::KeepSpare(XPixmap pixmap, ULONG cx, ULONG cy) {
  spare_ = std::move(pixmap);
  spareCx_ = cx;
  spareCy_ = cy;
}

void Anchor::Sync() {
  if (xerror::ConnectionLost(Dpy())) return check_.Forget();
  XSync(Dpy(), False);
  check_.Settle(Dpy(), CopyGc(), sizes_);
}

XPixmap Anchor::TakeSpare(ULONG cx, ULONG cy) {
  XPixmap taken = std::move(spare_);
  if (cx == spareCx_ && cy == spareCy_) return taken;
  return XPixmap();  // another size: `taken` frees it
}

}  // namespace pm
