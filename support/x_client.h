// x_client.h - the test's own connection to the X server: windows with known pixels, reading the
// screen back, and what the server holds for its clients (X-Resource extension).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xtest {

// A rectangle in X's screen coordinates (origin top-left, y downward).
struct XBox {
  int x;
  int y;
  unsigned width;
  unsigned height;
};

class XClient {
 public:
  // nullptr if the display cannot be opened.
  static std::unique_ptr<XClient> open(const std::string& DisplayName);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* dpy() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }

  // A top-level window at `box`, mapped and shown, filled with pattern(seed).
  Window CreateWindow(const XBox& box, uint32_t seed, Window parent = None);
  void fill(Window window, unsigned width, unsigned height, uint32_t seed);
  void DestroyWindow(Window window);

  // The colour the pattern gives the pixel at (x, y) of a window: 24-bit, differs between
  // neighbours and between seeds.
  static uint32_t pattern(int x, int y, uint32_t seed);
  // The screen's pixels in `box`, row by row from the top, 24-bit.
  std::vector<uint32_t> ScreenPixels(const XBox& box);

  // Pixmap memory the server holds, summed over all its clients.
  uint64_t PixmapBytesOfAllClients();
  int ClientCount();

 private:
  explicit XClient(Display* dpy) : dpy_(dpy) {}
  Display* dpy_;
};

// The pixels pattern(seed) gives a width x height area, row by row from the top.
std::vector<uint32_t> ExpectedPattern(unsigned width, unsigned height, uint32_t seed);

// How many pixels differ, and where the first one is, for a readable failure message.
std::string ComparePixels(const std::vector<uint32_t>& expected,
                           const std::vector<uint32_t>& actual, unsigned width);

}  // namespace xtest
