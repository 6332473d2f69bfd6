// x_error_chain.cc - the process-wide X error handlers, chained to the ones found before them.
#include "x_error_chain.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "mutex.h"
#include "no_destructor.h"

namespace xerror {
namespace {

struct Watched {
  Display* dpy;
  Report report = nullptr;
  bool any_error = false;
  unsigned long last_error_serial = 0;
  bool lost = false;
};

struct ChainState {
  base::Mutex mutex;  // never held while calling into Xlib or a Report
  std::vector<Watched> displays GUARDED_BY(mutex);
  std::atomic<XErrorHandler> previous_error{nullptr};
  std::atomic<XIOErrorHandler> previous_io{nullptr};
};

// A handler may run while the process is being torn down.
ChainState& State() {
  static base::NoDestructor<ChainState> s;
  return *s;
}

// Set while this thread hands an error down the chain: a handler that was set over ours and
// passes errors down to it would otherwise send them round in a circle.
thread_local bool passing_down = false;

Watched* Find(ChainState& s, Display* dpy) REQUIRES(s.mutex) {
  auto it = std::find_if(s.displays.begin(), s.displays.end(),
                         [dpy](const Watched& w) { return w.dpy == dpy; });
  return it == s.displays.end() ? nullptr : &*it;
}

template <class Handler, class... Args>
int PassDown(Handler previous, Args... args) {
  if (previous == nullptr || passing_down) return 0;
  passing_down = true;
  const int result = previous(args...);
  passing_down = false;
  return result;
}

int OnXError(Display* dpy, XErrorEvent* event) {
  ChainState& s = State();
  bool ours = false;
  Report report = nullptr;
  {
    base::MutexLock lock(s.mutex);
    if (Watched* w = Find(s, dpy)) {
      ours = true;
      w->any_error = true;
      w->last_error_serial = std::max(w->last_error_serial, event->serial);
      report = w->report;
    }
  }
  if (!ours) return PassDown(s.previous_error.load(), dpy, event);
  if (report != nullptr) report(dpy, *event);
  return 0;
}

int OnIoError(Display* dpy) {
  ChainState& s = State();
  {
    base::MutexLock lock(s.mutex);
    if (Watched* w = Find(s, dpy)) {
      w->lost = true;
      return 0;
    }
  }
  return PassDown(s.previous_io.load(), dpy);
}

// Called by Xlib after the IO error handler; returning keeps the process alive.
void OnIoExit(Display*, void*) {}

// Puts ours on top; what was there gets every error that is not ours.
void InstallHandlers(ChainState& s) {
  if (XErrorHandler current = XSetErrorHandler(OnXError); current != OnXError)
    s.previous_error = current;
  if (XIOErrorHandler current = XSetIOErrorHandler(OnIoError); current != OnIoError)
    s.previous_io = current;
}

// Puts back the handlers found at installation, unless another was set over ours since: that one
// may pass errors down to ours, so it stays on top.
void RestoreHandlers(ChainState& s) {
  if (XErrorHandler top = XSetErrorHandler(s.previous_error.load()); top != OnXError)
    XSetErrorHandler(top);
  if (XIOErrorHandler top = XSetIOErrorHandler(s.previous_io.load()); top != OnIoError)
    XSetIOErrorHandler(top);
}

}  // namespace

void Watch(Display* dpy, Report report) {
  ChainState& s = State();
  bool first = false;
  {
    base::MutexLock lock(s.mutex);
    first = s.displays.empty();
    s.displays.push_back(Watched{dpy, report});
  }
  if (first) InstallHandlers(s);
  XSetIOErrorExitHandler(dpy, OnIoExit, nullptr);
}

void Unwatch(Display* dpy) {
  ChainState& s = State();
  bool last = false;
  {
    base::MutexLock lock(s.mutex);
    std::erase_if(s.displays, [dpy](const Watched& w) { return w.dpy == dpy; });
    last = s.displays.empty();
    // Its memory too: the state is never destroyed (NoDestructor), so here is the one place the
    // list's buffer can go, and a process whose displays have all gone keeps none of it.
    if (last) std::vector<Watched>().swap(s.displays);
  }
  if (last) RestoreHandlers(s);
}

bool FailedSince(Display* dpy, unsigned long first) {
  ChainState& s = State();
  base::MutexLock lock(s.mutex);
  const Watched* w = Find(s, dpy);
  return w == nullptr || w->lost || (w->any_error && w->last_error_serial >= first);
}

bool ConnectionLost(Display* dpy) {
  ChainState& s = State();
  base::MutexLock lock(s.mutex);
  const Watched* w = Find(s, dpy);
  return w == nullptr || w->lost;
}

}  // namespace xerror
