// window_sizes.cc - window sizes kept by the server's ConfigureNotify and DestroyNotify notices.
#include "window_sizes.h"

#include <X11/Xlib-xcb.h>

#include <algorithm>
#include <utility>

#include "x_error_chain.h"

namespace pm {
namespace {

// Whether serial `a` comes at or after `b`, in the 32-bit sequence space a connection counts in.
bool AtOrAfter(unsigned long a, uint32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - b) >= 0;
}

}  // namespace

void WindowSizes::CatchUp(Display* dpy) {
  if (entries_.empty() || xerror::ConnectionLost(dpy)) return;  // nothing can have come
  while (XEventsQueued(dpy, QueuedAfterReading) > 0) {  // reads what has come; never waits
    XEvent event;
    XNextEvent(dpy, &event);
    Apply(event);
  }
}

std::optional<WindowSize> WindowSizes::Find(Window window) {
  Entry* entry = FindEntry(window);
  if (entry == nullptr) return std::nullopt;
  entry->last_used = ++uses_;
  return entry->size;
}

bool WindowSizes::Watched(Window window) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [window](const Entry& e) { return e.window == window; });
}

xcb_void_cookie_t WindowSizes::RequestNotices(xcb_connection_t* c, Window window) {
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  return xcb_change_window_attributes_checked(c, static_cast<xcb_window_t>(window),
                                              XCB_CW_EVENT_MASK, &mask);
}

void WindowSizes::Record(Display* dpy, Window window, WindowSize size, uint32_t since) {
  if (FindEntry(window) != nullptr) return Update(window, size);  // asked twice in one go
  MakeRoom(dpy);
  entries_.push_back(Entry{window, size, std::nullopt, since, ++uses_});
}

void WindowSizes::Update(Window window, WindowSize size) {
  if (Entry* entry = FindEntry(window)) {
    entry->size = size;
    entry->last_used = ++uses_;
  }
}

std::optional<WindowPlace> WindowSizes::FindPlace(Window window) const {
  const Entry* entry = FindEntry(window);
  return entry != nullptr ? entry->place : std::nullopt;
}

void WindowSizes::UpdatePlace(Window window, WindowPlace place) {
  if (Entry* entry = FindEntry(window)) entry->place = place;
}

WindowSizes::Entry* WindowSizes::FindEntry(Window window) {
  return const_cast<Entry*>(std::as_const(*this).FindEntry(window));
}

const WindowSizes::Entry* WindowSizes::FindEntry(Window window) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [window](const Entry& e) { return e.window == window; });
  return it == entries_.end() ? nullptr : &*it;
}

void WindowSizes::Apply(const XEvent& event) {
  if (event.type == ConfigureNotify) {
    const XConfigureEvent& c = event.xconfigure;
    Entry* entry = FindEntry(c.window);
    // A notice another client sent (a window manager's, say) is no word from the server.
    if (entry == nullptr || c.send_event || c.window != c.event || !AtOrAfter(c.serial, entry->since))
      return;
    entry->size = WindowSize{c.width, c.height};
    // Relative to the parent, which is the root while a place is kept.
    if (entry->place) entry->place = WindowPlace{c.x + c.border_width, c.y + c.border_width};
  } else if (event.type == ReparentNotify) {
    const XReparentEvent& p = event.xreparent;
    Entry* entry = FindEntry(p.window);
    if (entry != nullptr && !p.send_event && p.window == p.event && AtOrAfter(p.serial, entry->since))
      entry->place.reset();  // asked for again, with its new parent
  } else if (event.type == DestroyNotify) {
    const XDestroyWindowEvent& d = event.xdestroywindow;
    if (d.send_event || d.window != d.event) return;
    Entry* entry = FindEntry(d.window);
    if (entry != nullptr && AtOrAfter(d.serial, entry->since))
      std::erase_if(entries_, [&d](const Entry& e) { return e.window == d.window; });
  }
}

// The window asked about least recently stops being watched. A notice of it that is still on its
// way finds no entry, or the entry of a later watch, which does not take notices that old.
void WindowSizes::MakeRoom(Display* dpy) {
  if (entries_.size() < kCapacity) return;
  auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.last_used < b.last_used;
  });
  const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  // Unchecked: a window that has gone meanwhile makes an error that the chain records and nobody
  // waits for.
  xcb_change_window_attributes(XGetXCBConnection(dpy), static_cast<xcb_window_t>(oldest->window),
                               XCB_CW_EVENT_MASK, &none);
  entries_.erase(oldest);
}

}  // namespace pm
