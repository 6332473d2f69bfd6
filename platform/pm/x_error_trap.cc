// x_error_trap.cc - the process-wide X error handlers, chained to the ones found before them.
#include "x_error_trap.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "no_destructor.h"

namespace pm::xerror {
namespace {

struct Watched {
  Display* dpy;
  bool any_error = false;
  unsigned long last_error_serial = 0;
  bool lost = false;
};

struct TrapState {
  std::mutex mutex;  // guards `displays`; never held while calling into Xlib
  std::vector<Watched> displays;
  std::atomic<XErrorHandler> previous_error{nullptr};
  std::atomic<XIOErrorHandler> previous_io{nullptr};
};

// A handler may run while the process is being torn down.
TrapState& state() {
  static os2::NoDestructor<TrapState> s;
  return *s;
}

// Set while this thread hands an error down the chain: a handler that was set over ours and
// passes errors down to it would otherwise send them round in a circle.
thread_local bool passing_down = false;

Watched* find(TrapState& s, Display* dpy) {
  auto it = std::find_if(s.displays.begin(), s.displays.end(),
                         [dpy](const Watched& w) { return w.dpy == dpy; });
  return it == s.displays.end() ? nullptr : &*it;
}

template <class Handler, class... Args>
int pass_down(Handler previous, Args... args) {
  if (previous == nullptr || passing_down) return 0;
  passing_down = true;
  const int result = previous(args...);
  passing_down = false;
  return result;
}

int on_x_error(Display* dpy, XErrorEvent* event) {
  TrapState& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (Watched* w = find(s, dpy)) {
      w->any_error = true;
      w->last_error_serial = std::max(w->last_error_serial, event->serial);
      return 0;
    }
  }
  return pass_down(s.previous_error.load(), dpy, event);
}

int on_io_error(Display* dpy) {
  TrapState& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (Watched* w = find(s, dpy)) {
      w->lost = true;
      return 0;
    }
  }
  return pass_down(s.previous_io.load(), dpy);
}

// Called by Xlib after the IO error handler; returning keeps the process alive.
void on_io_exit(Display*, void*) {}

// Puts ours on top; what was there gets every error that is not ours.
void install_handlers(TrapState& s) {
  if (XErrorHandler current = XSetErrorHandler(on_x_error); current != on_x_error)
    s.previous_error = current;
  if (XIOErrorHandler current = XSetIOErrorHandler(on_io_error); current != on_io_error)
    s.previous_io = current;
}

// Puts back the handlers found at installation, unless another was set over ours since: that one
// may pass errors down to ours, so it stays on top.
void restore_handlers(TrapState& s) {
  if (XErrorHandler top = XSetErrorHandler(s.previous_error.load()); top != on_x_error)
    XSetErrorHandler(top);
  if (XIOErrorHandler top = XSetIOErrorHandler(s.previous_io.load()); top != on_io_error)
    XSetIOErrorHandler(top);
}

}  // namespace

void attach(Display* dpy) {
  TrapState& s = state();
  bool first = false;
  {
    std::lock_guard lock(s.mutex);
    first = s.displays.empty();
    s.displays.push_back(Watched{dpy});
  }
  if (first) install_handlers(s);
  XSetIOErrorExitHandler(dpy, on_io_exit, nullptr);
}

void detach(Display* dpy) {
  TrapState& s = state();
  bool last = false;
  {
    std::lock_guard lock(s.mutex);
    std::erase_if(s.displays, [dpy](const Watched& w) { return w.dpy == dpy; });
    last = s.displays.empty();
    if (last) std::vector<Watched>().swap(s.displays);  // its memory too, as above
  }
  if (last) restore_handlers(s);
}

bool failed_since(Display* dpy, unsigned long first) {
  TrapState& s = state();
  std::lock_guard lock(s.mutex);
  const Watched* w = find(s, dpy);
  return w == nullptr || w->lost || (w->any_error && w->last_error_serial >= first);
}

bool connection_lost(Display* dpy) {
  TrapState& s = state();
  std::lock_guard lock(s.mutex);
  const Watched* w = find(s, dpy);
  return w == nullptr || w->lost;
}

}  // namespace pm::xerror
