// x_resources.h - owners of X resources: each frees its resource on the connection that made it.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <utility>

namespace pm {

struct DisplayCloser {
  void operator()(Display* dpy) const { XCloseDisplay(dpy); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// One server-side resource, freed with Free on its own connection.
template <class Id, int (*Free)(Display*, Id)>
class XOwned {
 public:
  XOwned() = default;
  XOwned(Display* dpy, Id id) : dpy_(dpy), id_(id) {}
  XOwned(XOwned&& other) noexcept
      : dpy_(std::exchange(other.dpy_, nullptr)), id_(std::exchange(other.id_, Id{})) {}
  XOwned& operator=(XOwned&& other) noexcept {
    if (this != &other) {
      reset();
      dpy_ = std::exchange(other.dpy_, nullptr);
      id_ = std::exchange(other.id_, Id{});
    }
    return *this;
  }
  XOwned(const XOwned&) = delete;
  XOwned& operator=(const XOwned&) = delete;
  ~XOwned() { reset(); }

  Id get() const { return id_; }
  void reset() {
    if (dpy_ != nullptr && id_ != Id{}) Free(dpy_, id_);
    dpy_ = nullptr;
    id_ = Id{};
  }

 private:
  Display* dpy_ = nullptr;
  Id id_{};
};

using XPixmap = XOwned<Pixmap, XFreePixmap>;
using XGc = XOwned<GC, XFreeGC>;

}  // namespace pm
