// window_sizes.h - the sizes of the windows an anchor block has been asked about, kept current by
// the server's own notices instead of being asked for again.
//
// Each such window is watched for StructureNotify on the anchor block's connection. The server
// sends a ConfigureNotify for every change of a watched window's size and a DestroyNotify when it
// goes, on that connection and in order with the replies to its questions. So once the notices
// that have arrived are read, the size known is the window's size as of the latest word from the
// server: never older than the latest reply on the connection, whichever call asked for it. No
// answer depends on which call came before.
//
// The same notices tell where a watched window lies while its parent is the root window: a move
// is a ConfigureNotify too, and a new parent a ReparentNotify, after which the place is no longer
// known from them.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pmdef.h"

namespace pm {

struct WindowSize {
  LONG width;
  LONG height;
};

// Where a window's own origin (inside its border) lies, in the root window's X coordinates.
struct WindowPlace {
  LONG x;
  LONG y;
  bool operator==(const WindowPlace&) const = default;
};

class WindowSizes {
 public:
  // At most this many windows are watched; the one asked about least recently gives way.
  static constexpr size_t kCapacity = 16;

  // Reads the notices that have arrived, without waiting, and applies those about watched
  // windows. Every other event the connection receives is dropped: the layer asks for none.
  void CatchUp(Display* dpy);

  // The size of a watched window; none for a window not watched.
  std::optional<WindowSize> Find(Window window);
  bool Watched(Window window) const;

  // Sends the request that makes the server notify this connection of the window's changes,
  // checked: the caller checks it (xcb_request_check) once a reply to a later question has come,
  // which costs no round trip of its own; it fails for what is not a window. Until Record, the
  // window is not watched.
  static xcb_void_cookie_t RequestNotices(xcb_connection_t* c, Window window);
  // Starts watching the window, whose notices were asked for by the request numbered `since`
  // (the sequence of RequestNotices' cookie), with its size from a reply to a later question.
  // Notices sent before `since`, from an earlier watch of the same window, are not applied.
  void Record(Display* dpy, Window window, WindowSize size, uint32_t since);
  // A watched window's size from a reply; nothing for a window no longer watched.
  void Update(Window window, WindowSize size);

  // The place of a watched window whose parent is the root, as of the latest word from the
  // server; none if it is not watched or its place is not kept.
  std::optional<WindowPlace> FindPlace(Window window) const;
  // Keeps a watched window's place from replies that showed its parent to be the root.
  void UpdatePlace(Window window, WindowPlace place);

 private:
  struct Entry {
    Window window;
    WindowSize size;
    std::optional<WindowPlace> place;  // kept only while the parent is the root
    uint32_t since;           // notices with an earlier serial predate this watch
    unsigned long last_used;  // for giving way
  };
  Entry* FindEntry(Window window);
  const Entry* FindEntry(Window window) const;
  void Apply(const XEvent& event);
  void MakeRoom(Display* dpy);

  std::vector<Entry> entries_;
  unsigned long uses_ = 0;
};

}  // namespace pm
