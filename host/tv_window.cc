// tv_window.cc - the TV window over Xlib: a test card of colour bars, key presses and closing.
#include "tv_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "console.h"

namespace vhost {
namespace {

// --- geometry ---------------------------------------------------------------------------------

bool parse_number(const std::string& text, size_t& pos, long min, long max, long& out) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + pos, &end, 10);
  if (errno != 0 || value < min || value > max) return false;
  pos = static_cast<size_t>(end - text.c_str());
  out = value;
  return true;
}

// --- errors on the window's connection ---------------------------------------------------------
// Xlib's handlers are process-wide and its defaults end the process. The host's window takes
// only the errors of its own connection, passes the rest to the handlers it found, and puts those
// back when it closes. A module that installs its own over these passes the host's on to them.

std::atomic<Display*> window_display{nullptr};
std::atomic<bool> window_display_lost{false};
std::atomic<XErrorHandler> previous_error_handler{nullptr};
std::atomic<XIOErrorHandler> previous_io_handler{nullptr};

int on_x_error(Display* dpy, XErrorEvent* event) {
  if (dpy == window_display.load()) {
    char text[128];
    XGetErrorText(dpy, event->error_code, text, sizeof text);
    print_error(format("X error on the TV window: %s (request %d)", text, event->request_code));
    return 0;
  }
  XErrorHandler previous = previous_error_handler.load();
  return previous != nullptr ? previous(dpy, event) : 0;
}

int on_io_error(Display* dpy) {
  if (dpy == window_display.load()) {
    window_display_lost = true;
    return 0;
  }
  XIOErrorHandler previous = previous_io_handler.load();
  return previous != nullptr ? previous(dpy) : 0;
}

void on_io_exit(Display*, void*) {}  // the window's source ends; the host goes on to end in order

void install_handlers(Display* dpy) {
  window_display = dpy;
  window_display_lost = false;
  previous_error_handler = XSetErrorHandler(on_x_error);
  previous_io_handler = XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(dpy, on_io_exit, nullptr);
}

void restore_handlers() {
  if (XErrorHandler top = XSetErrorHandler(previous_error_handler.load()); top != on_x_error)
    XSetErrorHandler(top);
  if (XIOErrorHandler top = XSetIOErrorHandler(previous_io_handler.load()); top != on_io_error)
    XSetIOErrorHandler(top);
  window_display = nullptr;
}

// --- the test card -----------------------------------------------------------------------------

struct Rgb {
  unsigned short r, g, b;  // 0..255
};

// 75% colour bars, left to right.
constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                         {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
constexpr Rgb kStrip = {32, 32, 32};
constexpr Rgb kText = {235, 235, 235};

unsigned long pixel_of(Display* dpy, Rgb rgb) {
  XColor color{};
  color.red = static_cast<unsigned short>(rgb.r * 257);
  color.green = static_cast<unsigned short>(rgb.g * 257);
  color.blue = static_cast<unsigned short>(rgb.b * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &color))
    return BlackPixel(dpy, DefaultScreen(dpy));
  return color.pixel;
}

}  // namespace

std::optional<WindowGeometry> parse_geometry(const std::string& text) {
  WindowGeometry g;
  size_t pos = 0;
  long width = 0, height = 0, x = 0, y = 0;
  if (!parse_number(text, pos, 1, SHRT_MAX, width)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != 'x') return std::nullopt;
  if (!parse_number(text, pos, 1, SHRT_MAX, height)) return std::nullopt;
  if (pos < text.size()) {
    if (text[pos++] != '+' || !parse_number(text, pos, 0, SHRT_MAX, x)) return std::nullopt;
    if (pos >= text.size() || text[pos++] != '+' || !parse_number(text, pos, 0, SHRT_MAX, y))
      return std::nullopt;
    if (pos != text.size()) return std::nullopt;
  }
  g.width = static_cast<unsigned>(width);
  g.height = static_cast<unsigned>(height);
  g.x = static_cast<int>(x);
  g.y = static_cast<int>(y);
  return g;
}

std::unique_ptr<TvWindow> TvWindow::open(const WindowGeometry& geometry, std::string& error) {
  if (window_display.load() != nullptr) {
    error = "only one TV window at a time";
    return nullptr;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    const char* name = std::getenv("DISPLAY");
    error = std::string("--window: cannot open the X display '") + (name ? name : "") +
            "' (is $DISPLAY set?)";
    return nullptr;
  }
  install_handlers(dpy);
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(dpy, screen);
  attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
  const Window window = XCreateWindow(dpy, RootWindow(dpy, screen), geometry.x, geometry.y,
                                      geometry.width, geometry.height, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                      &attributes);
  return std::unique_ptr<TvWindow>(new TvWindow(dpy, window, geometry));
}

TvWindow::TvWindow(_XDisplay* dpy, unsigned long window, const WindowGeometry& geometry)
    : dpy_(dpy), window_(static_cast<HWND>(window)), geometry_(geometry) {
  XStoreName(dpy_, window_, "Vidora");
  XClassHint class_hint{const_cast<char*>("vidora-host"), const_cast<char*>("Vidora")};
  XSetClassHint(dpy_, window_, &class_hint);
  XSizeHints* hints = XAllocSizeHints();
  if (hints != nullptr) {
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = geometry.x;
    hints->y = geometry.y;
    hints->width = hints->min_width = hints->max_width = static_cast<int>(geometry.width);
    hints->height = hints->min_height = hints->max_height = static_cast<int>(geometry.height);
    XSetWMNormalHints(dpy_, window_, hints);
    XFree(hints);
  }
  for (const Rgb& rgb : kBars) pixels_.push_back(pixel_of(dpy_, rgb));
  pixels_.push_back(pixel_of(dpy_, kStrip));
  pixels_.push_back(pixel_of(dpy_, kText));
  if (XFontStruct* font = XLoadQueryFont(dpy_, "10x20")) {  // larger, where the server has it
    font_ = font->fid;
    line_height_ = font->ascent + font->descent + 4;
    XFreeFontInfo(nullptr, font, 1);
  }
  Atom delete_atom = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy_, window_, &delete_atom, 1);
  delete_atom_ = delete_atom;
  XMapWindow(dpy_, window_);
  XSync(dpy_, False);  // the window exists for every other client before its id is handed out
}

TvWindow::~TvWindow() {
  if (!lost()) {
    if (font_ != 0) XUnloadFont(dpy_, font_);
    XDestroyWindow(dpy_, window_);
  }
  XCloseDisplay(dpy_);
  restore_handlers();
}

bool TvWindow::lost() const { return window_display_lost.load(); }

int TvWindow::fd() const { return ConnectionNumber(dpy_); }

void TvWindow::set_status(std::string status) {
  status_ = std::move(status);
  if (!lost()) draw();
}

bool TvWindow::pump(const KeySink& sink) {
  while (!lost() && XPending(dpy_) > 0) {
    XEvent event;
    XNextEvent(dpy_, &event);
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) draw();
        break;
      case KeyPress: {
        char text[8] = {};
        KeySym keysym = NoSymbol;
        const int n = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        if (IsModifierKey(keysym)) break;
        sink(n > 0 ? static_cast<unsigned char>(text[0]) : 0,
             static_cast<unsigned char>(event.xkey.keycode & 0xFF));
        break;
      }
      case ClientMessage:
        if (event.xclient.format == 32 &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == delete_atom_)
          return false;
        break;
      default:
        break;
    }
  }
  return !lost();
}

void TvWindow::draw() {
  const int width = static_cast<int>(geometry_.width);
  const int height = static_cast<int>(geometry_.height);
  const int bars_height = height * 3 / 4;
  GC gc = XCreateGC(dpy_, window_, 0, nullptr);
  const int count = static_cast<int>(std::size(kBars));
  for (int i = 0; i < count; ++i) {
    const int left = width * i / count;
    const int right = width * (i + 1) / count;
    XSetForeground(dpy_, gc, pixels_[static_cast<size_t>(i)]);
    XFillRectangle(dpy_, window_, gc, left, 0, static_cast<unsigned>(right - left),
                   static_cast<unsigned>(std::max(bars_height, 1)));
  }
  XSetForeground(dpy_, gc, pixels_[std::size(kBars)]);
  XFillRectangle(dpy_, window_, gc, 0, bars_height, geometry_.width,
                 static_cast<unsigned>(std::max(height - bars_height, 1)));
  XSetForeground(dpy_, gc, pixels_[std::size(kBars) + 1]);
  if (font_ != 0) XSetFont(dpy_, gc, font_);
  const std::string title = "VIDORA";
  const int line_height = line_height_;
  const int line = bars_height + line_height + 4;
  XDrawString(dpy_, window_, gc, 16, line, title.c_str(), static_cast<int>(title.size()));
  XDrawString(dpy_, window_, gc, 16, line + line_height, status_.c_str(),
              static_cast<int>(status_.size()));
  XFreeGC(dpy_, gc);
  XFlush(dpy_);
}

void attach_window(EventLoop& loop, TvWindow& window, KeySink sink) {
  loop.before_wait([&loop, &window, sink] {
    if (window.pump(sink)) return;
    loop.unwatch(window.fd());
    loop.stop();
    loop.stop_at(EventLoop::Clock::now());  // the stop is seen without waiting for another event
  });
  attach(loop, window, std::move(sink));
}

}  // namespace vhost
