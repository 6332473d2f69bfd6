// pm_objects.h - what the layer's handles stand for. Each object belongs to one anchor block, whose
// display connection made its X resources; WinTerminate frees them before closing it.
#pragma once

#include <X11/Xlib.h>

#include <thread>

#include "pmdef.h"
#include "x_resources.h"

namespace pm {

class Anchor {
 public:
  explicit Anchor(DisplayPtr display);  // watched by the error trap while the anchor lives
  ~Anchor();
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;

  Display* dpy() const { return display_.get(); }
  Window root() const { return RootWindow(dpy(), screen_); }
  LONG screen_width() const { return DisplayWidth(dpy(), screen_); }
  LONG screen_height() const { return DisplayHeight(dpy(), screen_); }
  int depth() const { return DefaultDepth(dpy(), screen_); }
  // For every copy: sees and draws over the windows on the screen, sends no exposure events.
  GC copy_gc() const { return copy_gc_.get(); }
  std::thread::id thread() const { return thread_; }

 private:
  DisplayPtr display_;  // declared first: closed after everything made on it
  int screen_;
  XGc copy_gc_;
  std::thread::id thread_ = std::this_thread::get_id();
};

struct DeviceContext {
  HAB hab;
  HPS associated = NULLHANDLE;  // the presentation space made on it, if any
};

struct PresentationSpace {
  HAB hab;
  HDC dc = NULLHANDLE;  // NULLHANDLE: the screen's presentation space
  HBITMAP bitmap = NULLHANDLE;  // selected into a memory presentation space
  bool on_screen() const { return dc == NULLHANDLE; }
};

struct Bitmap {
  HAB hab;
  XPixmap pixmap;
  ULONG cx;
  ULONG cy;
  USHORT bit_count;
  HPS selected_in = NULLHANDLE;
};

}  // namespace pm
