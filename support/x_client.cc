// x_client.cc - the test's X connection: windows drawn with XPutImage, screen read with XGetImage.
#include "x_client.h"

#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace xtest {

// The constructor is private, so std::make_unique could not reach it; the plain new is wrapped at
// once.
std::unique_ptr<XClient> XClient::open(const std::string& DisplayName) {
  Display* dpy = XOpenDisplay(DisplayName.c_str());
  if (dpy == nullptr) return nullptr;
  return std::unique_ptr<XClient>(new XClient(dpy));
}

// Closing the connection also destroys the windows made through it, so the object must outlive any
// check of their pixels.
XClient::~XClient() { XCloseDisplay(dpy_); }

// Only the seed's low 8 bits count, and the colours repeat every 256 pixels in x and in y. For (1,
// 2) with seed 1: r = 7 + 31 = 0x26, g = 10 + 17 = 0x1B, b = 9 + 0x5B = 0x64, giving 0x261B64.
uint32_t XClient::pattern(int x, int y, uint32_t seed) {
  const uint32_t r = (static_cast<uint32_t>(x) * 7 + seed * 31) & 0xFF;
  const uint32_t g = (static_cast<uint32_t>(y) * 5 + seed * 17) & 0xFF;
  const uint32_t b = (static_cast<uint32_t>(x + y) * 3 + (seed ^ 0x5A)) & 0xFF;
  return r << 16 | g << 8 | b;
}

// With a parent given, box.x and box.y count from that parent's corner.
Window XClient::CreateWindow(const XBox& box, uint32_t seed, Window parent) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0;
  // Selected before the map, or the Expose awaited below could be missed.
  attributes.event_mask = ExposureMask;
  // Keeps a window manager from moving, framing or holding back the window.
  attributes.override_redirect = True;
  const Window window = XCreateWindow(
      dpy_, parent == None ? root() : parent, box.x, box.y, box.width, box.height, 0, CopyFromParent,
      InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &attributes);
  XMapWindow(dpy_, window);
  XEvent event;
  // Blocks with no timeout, so part of the window must be visible.
  XWindowEvent(dpy_, window, ExposureMask, &event);  // shown: its pixels are on the screen now
  fill(window, box.width, box.height, seed);
  return window;
}

void XClient::fill(Window window, unsigned width, unsigned height, uint32_t seed) {
  const int screen = DefaultScreen(dpy_);
  XImage* image = XCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen),
                               ZPixmap, 0, nullptr, width, height, 32, 0);
  // Xlib worked out bytes_per_line (width 100 at 32 bits per pixel: 400). The buffer must come
  // from malloc because XDestroyImage frees it along with the image.
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * height));
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                pattern(static_cast<int>(x), static_cast<int>(y), seed));
  GC gc = XCreateGC(dpy_, window, 0, nullptr);
  XPutImage(dpy_, window, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(dpy_, gc);
  XDestroyImage(image);
  // Returns once the server has handled the drawing, so another connection reads the new pixels.
  XSync(dpy_, False);
}

void XClient::DestroyWindow(Window window) {
  XDestroyWindow(dpy_, window);
  XSync(dpy_, False);
}

std::vector<uint32_t> XClient::ScreenPixels(const XBox& box) {
  // Reading the root includes the windows shown on it. The box must lie wholly on the screen, or
  // the server answers with a BadMatch error.
  XImage* image = XGetImage(dpy_, root(), box.x, box.y, box.width, box.height, AllPlanes, ZPixmap);
  std::vector<uint32_t> pixels;
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<size_t>(box.width) * box.height);
  for (unsigned y = 0; y < box.height; ++y)
    for (unsigned x = 0; x < box.width; ++x)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y))) &
                       0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

uint64_t XClient::PixmapBytesOfAllClients() {
  int count = 0;
  XResClient* clients = nullptr;
  if (!XResQueryClients(dpy_, &count, &clients)) return 0;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    unsigned long bytes = 0;
    // A client whose query fails, for instance because it has just left, adds nothing to the sum.
    if (XResQueryClientPixmapBytes(dpy_, clients[i].resource_base, &bytes)) total += bytes;
  }
  XFree(clients);
  return total;
}

// The count includes this connection; -1 means the query failed.
int XClient::ClientCount() {
  int count = 0;
  XResClient* clients = nullptr;
  if (!XResQueryClients(dpy_, &count, &clients)) return -1;
  XFree(clients);
  return count;
}

// Same row order as ScreenPixels, so equal indexes mean the same pixel when the box starts at the
// window's corner.
std::vector<uint32_t> ExpectedPattern(unsigned width, unsigned height, uint32_t seed) {
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      pixels.push_back(XClient::pattern(static_cast<int>(x), static_cast<int>(y), seed));
  return pixels;
}

// Empty when all pixels match. Width turns an index into a position: 1300 at width 640 is (20, 2).
std::string ComparePixels(const std::vector<uint32_t>& expected,
                           const std::vector<uint32_t>& actual, unsigned width) {
  if (expected.size() != actual.size()) return "sizes differ";
  size_t wrong = 0;
  std::ostringstream first;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    if (wrong++ == 0)
      first << " first at (" << i % width << ", " << i / width << "): expected 0x" << std::hex
            << expected[i] << ", got 0x" << actual[i];
  }
  if (wrong == 0) return {};
  return std::to_string(wrong) + " pixels differ;" + first.str();
}

}  // namespace xtest
