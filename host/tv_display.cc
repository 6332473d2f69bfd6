// tv_display.cc - opening the TV window's display and reporting its X errors.
#include "tv_display.h"

#include <X11/Xlib.h>

#include <cstdlib>

#include "console.h"
#include "x_error_chain.h"

namespace vhost {
namespace {

// An error on the window's own connection is the host's to tell, and nothing to end it for.
void ReportError(Display* dpy, const XErrorEvent& event) {
  char text[128];
  XGetErrorText(dpy, event.error_code, text, sizeof text);
  PrintError(Format("X error on the TV window: %s (request %d)", text, event.request_code));
}

}  // namespace

std::unique_ptr<TvDisplay> TvDisplay::Open(std::string& error) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    const char* name = std::getenv("DISPLAY");
    error = std::string("--window: cannot open the X display '") + (name ? name : "") +
            "' (is $DISPLAY set?)";
    return nullptr;
  }
  xerror::Watch(dpy, ReportError);
  return std::unique_ptr<TvDisplay>(new TvDisplay(dpy, DisplayString(dpy)));
}

TvDisplay::~TvDisplay() {
  XCloseDisplay(dpy_);
  xerror::Unwatch(dpy_);
}

int TvDisplay::Fd() const { return ConnectionNumber(dpy_); }

bool TvDisplay::Lost() const { return xerror::ConnectionLost(dpy_); }

}  // namespace vhost
