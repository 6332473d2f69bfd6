// tv_window.cc - the TV window over Xlib: its making, its key presses and its closing.
#include "tv_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <utility>

namespace vhost {
namespace {

Window MakeWindow(Display* dpy, const WindowGeometry& geometry) {
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(dpy, screen);
  // Expose drives the drawing and KeyPress the sink; the structure events are taken off the queue
  // by Pump and ignored.
  attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
  return XCreateWindow(dpy, RootWindow(dpy, screen), geometry.x, geometry.y, geometry.width,
                       geometry.height, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixel | CWEventMask, &attributes);
}

// Its name and class, and a size the window manager keeps.
void DescribeWindow(Display* dpy, Window window, const WindowGeometry& geometry) {
  XStoreName(dpy, window, "Vidora");
  XClassHint class_hint{const_cast<char*>("vidora-host"), const_cast<char*>("Vidora")};
  XSetClassHint(dpy, window, &class_hint);
  XSizeHints* hints = XAllocSizeHints();
  // Without the hints the window still opens, but its size is not fixed and its position not
  // marked as the user's.
  if (hints == nullptr) return;
  hints->flags = USPosition | USSize | PMinSize | PMaxSize;
  hints->x = geometry.x;
  hints->y = geometry.y;
  // Equal minimum and maximum sizes ask the window manager not to resize the window, which matters
  // because Draw paints at the size in geometry_.
  hints->width = hints->min_width = hints->max_width = static_cast<int>(geometry.width);
  hints->height = hints->min_height = hints->max_height = static_cast<int>(geometry.height);
  XSetWMNormalHints(dpy, window, hints);
  XFree(hints);
}

}  // namespace

std::unique_ptr<TvWindow> TvWindow::Open(const WindowGeometry& geometry, std::string& error) {
  auto display = TvDisplay::Open(error);
  if (!display) return nullptr;
  return std::unique_ptr<TvWindow>(new TvWindow(std::move(display), geometry));
}

// The members are initialised in their declared order, so display_ is ready before the window and
// the picture are made on it. The parameter is empty after the move; only display_ may be used
// from there on.
TvWindow::TvWindow(std::unique_ptr<TvDisplay> display, const WindowGeometry& geometry)
    : display_(std::move(display)),
      geometry_(geometry),
      window_(static_cast<HWND>(MakeWindow(display_->Get(), geometry))),
      picture_(display_->Get()) {
  Display* dpy = display_->Get();
  DescribeWindow(dpy, window_, geometry_);
  // Asking for this protocol makes the window manager send a ClientMessage when the user closes
  // the window, which Pump turns into the end of the source. Without it, closing would typically
  // cut the whole X connection.
  Atom delete_atom = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, window_, &delete_atom, 1);
  deleteAtom_ = delete_atom;
  XMapWindow(dpy, window_);
  XSync(dpy, False);  // the window exists for every other client before its id is handed out
}

TvWindow::~TvWindow() {
  if (Lost()) return;  // nothing more can be asked of the server; closing frees our side
  picture_.FreeFont();
  XDestroyWindow(display_->Get(), window_);
}

void TvWindow::SetStatus(std::string status) {
  // Stored before drawing, so that later Expose events repaint the new text too.
  status_ = std::move(status);
  if (!Lost()) Draw();
}

bool TvWindow::AwaitShown(std::chrono::milliseconds limit) {
  Display* dpy = display_->Get();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    XEvent event;
    // Looks in the queue and at what the connection has brought, without waiting.
    while (!Lost() && XCheckTypedWindowEvent(dpy, window_, Expose, &event)) {
      if (event.xexpose.count != 0) continue;  // the last of the series draws
      Draw();
      XSync(dpy, False);
      return !Lost();
    }
    // Rounded up, so that with 0.4 ms left the poll waits 1 ms instead of the wait ending early on
    // a count of 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (Lost() || left.count() <= 0) return false;
    pollfd ready{Fd(), POLLIN, 0};
    // The result is not needed: after data, a timeout or a signal, the loop looks at the queue,
    // the connection and the deadline again.
    poll(&ready, 1, static_cast<int>(left.count()));
  }
}

bool TvWindow::Pump(const KeySink& sink) {
  Display* dpy = display_->Get();
  // XPending also flushes output and reads what has arrived, and a count above 0 means XNextEvent
  // will not block. Lost() is asked again before each event because the connection can die while
  // one is handled.
  while (!Lost() && XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) Draw();
        break;
      case KeyPress: {
        char text[8] = {};
        KeySym keysym = NoSymbol;
        const int n = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        if (IsModifierKey(keysym)) break;
        // Only the first byte of the typed text is passed on: the A key gives 97 unshifted, while
        // a key that types nothing, such as an arrow, gives 0 and is told apart by its keycode.
        sink(n > 0 ? static_cast<unsigned char>(text[0]) : 0,
             static_cast<unsigned char>(event.xkey.keycode & 0xFF));
        break;
      }
      case ClientMessage:
        // Format 32 means the data is held as longs, the first of which names the protocol.
        // Returning here leaves any later events unread.
        if (event.xclient.format == 32 &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom_)
          return false;
        break;
      default:
        break;
    }
  }
  return !Lost();
}

void TvWindow::Draw() { picture_.Draw(window_, geometry_.width, geometry_.height, status_); }

}  // namespace vhost
