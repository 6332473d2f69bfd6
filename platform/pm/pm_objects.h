// pm_objects.h - what the layer's handles stand for. Each object belongs to one anchor block, whose
// display connection made its X resources; WinTerminate frees them before closing it.
#pragma once

#include <X11/Xlib.h>

#include <thread>

#include "place_check.h"
#include "pmdef.h"
#include "window_sizes.h"
#include "x_resources.h"

namespace pm {

class Anchor {
 public:
  explicit Anchor(DisplayPtr display);  // watched by the X error chain while the anchor lives
  ~Anchor();
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;

  Display* Dpy() const { return display_.get(); }
  Window Root() const { return RootWindow(Dpy(), screen_); }
  LONG ScreenWidth() const { return DisplayWidth(Dpy(), screen_); }
  LONG ScreenHeight() const { return DisplayHeight(Dpy(), screen_); }
  int Depth() const { return DefaultDepth(Dpy(), screen_); }
  // For every copy: sees and draws over the windows on the screen, sends no exposure events.
  GC CopyGc() const { return copyGc_.get(); }
  std::thread::id Thread() const { return thread_; }

  // The pixmap of the latest deleted bitmap, kept for the next bitmap of its size: a window grabbed
  // over and over costs no new server memory and no round trip per grab. A pixmap of another
  // size is freed.
  void KeepSpare(XPixmap pixmap, ULONG cx, ULONG cy);
  XPixmap TakeSpare(ULONG cx, ULONG cy);

  // The sizes of the windows asked about on this connection, kept current by the server.
  WindowSizes& Sizes() { return sizes_; }
  // The window's place handed out without a round trip, and the copies made with it.
  PlaceCheck& Check() { return check_; }
  // Waits until the server has handled every request sent (one round trip); copies from the
  // screen taken at a window's place that the server has changed meanwhile are made again.
  void Sync();

 private:
  DisplayPtr display_;  // declared first: closed after everything made on it
  int screen_;
  XGc copyGc_;
  XPixmap spare_;
  ULONG spareCx_ = 0;
  ULONG spareCy_ = 0;
  WindowSizes sizes_;
  PlaceCheck check_;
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
  bool OnScreen() const { return dc == NULLHANDLE; }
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
