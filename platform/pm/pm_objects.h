// pm_objects.h - what the layer's handles stand for. Each object belongs to one anchor block, whose
// display connection made its X resources; WinTerminate frees them before closing it.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <thread>
#include <utility>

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

  // The pixmap of the latest deleted bitmap, kept for the next bitmap of its size: a window grabbed
  // over and over costs no new server memory and no round trip per grab. A pixmap of another
  // size is freed.
  void keep_spare(XPixmap pixmap, ULONG cx, ULONG cy);
  XPixmap take_spare(ULONG cx, ULONG cy);

  // The size of a window as the server gave it together with the window's place, kept for the
  // very next question about it: asked before anything else is asked of the server, the size
  // comes from the same instant as the place, and costs no second round trip.
  void remember_size(Window window, LONG width, LONG height);
  std::optional<std::pair<LONG, LONG>> recall_size(Window window);

 private:
  DisplayPtr display_;  // declared first: closed after everything made on it
  int screen_;
  XGc copy_gc_;
  XPixmap spare_;
  ULONG spare_cx_ = 0;
  ULONG spare_cy_ = 0;
  struct SizeMemo {
    Window window;
    LONG width;
    LONG height;
    unsigned long next_request;
  };
  std::optional<SizeMemo> size_memo_;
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
  bool drawn_on = false;        // a copy went into it since it was made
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
