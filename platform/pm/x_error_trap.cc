// x_error_trap.cc - the process-wide X error handlers, chained to the ones found before them.
#include "x_error_trap.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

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
  bool error_handler_in_chain = false;  // changed only by attach/detach, which the layer serialises
  bool io_handler_in_chain = false;
};

// Never destroyed: a handler may run while the process is being torn down.
TrapState& state() {
  static TrapState& s = *new TrapState;
  return s;
}

Watched* find(TrapState& s, Display* dpy) {
  auto it = std::find_if(s.displays.begin(), s.displays.end(),
                         [dpy](const Watched& w) { return w.dpy == dpy; });
  return it == s.displays.end() ? nullptr : &*it;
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
  XErrorHandler previous = s.previous_error.load();
  return previous != nullptr ? previous(dpy, event) : 0;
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
  XIOErrorHandler previous = s.previous_io.load();
  return previous != nullptr ? previous(dpy) : 0;
}

// Called by Xlib after the IO error handler; returning keeps the process alive.
void on_io_exit(Display*, void*) {}

void install_handlers(TrapState& s) {
  if (!s.error_handler_in_chain) {
    s.previous_error = XSetErrorHandler(on_x_error);
    s.error_handler_in_chain = true;
  }
  if (!s.io_handler_in_chain) {
    s.previous_io = XSetIOErrorHandler(on_io_error);
    s.io_handler_in_chain = true;
  }
}

// Puts back the handlers found at installation, unless another was set over ours since: that one
// may pass errors down to ours, so both stay.
void restore_handlers(TrapState& s) {
  if (s.error_handler_in_chain) {
    XErrorHandler top = XSetErrorHandler(s.previous_error.load());
    if (top != on_x_error) XSetErrorHandler(top);
    s.error_handler_in_chain = top != on_x_error;
  }
  if (s.io_handler_in_chain) {
    XIOErrorHandler top = XSetIOErrorHandler(s.previous_io.load());
    if (top != on_io_error) XSetIOErrorHandler(top);
    s.io_handler_in_chain = top != on_io_error;
  }
}

}  // namespace

void attach(Display* dpy) {
  TrapState& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.displays.push_back(Watched{dpy});
  }
  install_handlers(s);
  XSetIOErrorExitHandler(dpy, on_io_exit, nullptr);
}

void detach(Display* dpy) {
  TrapState& s = state();
  bool last = false;
  {
    std::lock_guard lock(s.mutex);
    std::erase_if(s.displays, [dpy](const Watched& w) { return w.dpy == dpy; });
    last = s.displays.empty();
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
