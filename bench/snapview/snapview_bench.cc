// snapview_bench: one press of the module (grab and paint of the host window) at four window
// sizes, against its floor: the same two copies made with XCopyArea directly and ONE round trip
// after both, the least that puts the copy on the screen and tells so. At 320x240 and 720x576
// the press is held to 1.3 times its floor, at 1920x1080 to 1.15 times. Beside them, reading the
// same area into the client with XGetImage and with XShmGetImage, and one bare round trip; and
// what 1000 presses leave in the X server.
//
// Runs its own Xvfb, with a screen large enough for a 3840x2160 window and its copy at PM's
// (300, 300). Rows for scripts/bench.sh: "figure | value | target".
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_table.h"
#include "plugin.h"
#include "tvplugin.h"
#include "x_client.h"
#include "xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using xtest::XBox;

constexpr int kPaintAt = 300;  // PM's desktop point of the copy's lower-left corner
constexpr int kWindowX = 100;  // X's place of the window's top-left corner
constexpr int kWindowY = 60;
// Room for the largest window and its copy: 300 + 3840 across, 300 + 2160 up from the bottom.
constexpr xtest::XvfbServer::Screen kScreen{4200, 2520};

struct Size {
  unsigned width;
  unsigned height;
};
constexpr Size kSizes[] = {{320, 240}, {720, 576}, {1920, 1080}, {3840, 2160}};
constexpr Size kTvSize{720, 576};  // where the server's memory is watched
// The sizes whose press is held to its floor: at most this many times the floor's time. A
// full-screen grab is mostly the copies themselves, so its press is held closer.
struct Held {
  Size size;
  double pressOverFloor;
};
constexpr Held kHeldToTheFloor[] = {{{320, 240}, 1.3}, {{720, 576}, 1.3}, {{1920, 1080}, 1.15}};

std::optional<double> HeldToTheFloor(const Size& s) {
  for (const Held& held : kHeldToTheFloor)
    if (held.size.width == s.width && held.size.height == s.height) return held.pressOverFloor;
  return std::nullopt;
}

struct Options {
  int rounds = 300;  // at 720x576; larger windows get fewer, smaller ones as many (at least 40)
  int memoryPresses = 1000;
  std::string module = SNAPVIEW_PATH;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) o.rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--memory-presses") == 0) o.memoryPresses = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--module") == 0) o.module = argv[i + 1];
  }
  return o;
}

int RoundsFor(const Options& o, const Size& size) {
  const double tv = static_cast<double>(kTvSize.width) * kTvSize.height;
  const double area = static_cast<double>(size.width) * size.height;
  const double scaled = o.rounds * std::min(1.0, tv / area);
  return std::max(40, static_cast<int>(scaled));
}

std::string SizeText(const Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The module as a host holds it: loaded, entry points resolved, PLINIT called with the window.
class Module {
 public:
  Module(const char* path, HWND window) : plugin_(vhost::Plugin::Load(path, error_)) {
    if (plugin_) plugin_->Init(nullptr, window, 1);
  }
  ~Module() {
    if (plugin_) plugin_->Done();
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool ok() const { return plugin_ != nullptr; }
  void press() const { plugin_->Press('s', 0x1F); }

 private:
  std::string error_;
  std::unique_ptr<vhost::Plugin> plugin_;
};

// The same work done by hand on the bench's own connection: the window's screen area into a
// pixmap, the pixmap onto the screen at the paint point, one round trip; and the other ways of
// reading the area, for scale.
class ByHand {
 public:
  ByHand(Display* dpy, const XBox& window) : dpy_(dpy), window_(window) {
    const Window root = DefaultRootWindow(dpy_);
    const int screen = DefaultScreen(dpy_);
    pixmap_ = XCreatePixmap(dpy_, root, window_.width, window_.height, DefaultDepth(dpy_, screen));
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc_ = XCreateGC(dpy_, root, GCSubwindowMode | GCGraphicsExposures, &values);
    paintTop_ = DisplayHeight(dpy_, screen) - kPaintAt - static_cast<int>(window_.height);
    AttachSharedImage();
    XSync(dpy_, False);
  }
  ~ByHand() {
    if (shmImage_ != nullptr) {
      XShmDetach(dpy_, &shm_);
      XSync(dpy_, False);
      XDestroyImage(shmImage_);
      shmdt(shm_.shmaddr);
    }
    XFreeGC(dpy_, gc_);
    XFreePixmap(dpy_, pixmap_);
  }
  ByHand(const ByHand&) = delete;
  ByHand& operator=(const ByHand&) = delete;

  // The floor: both copies, then one round trip.
  void CopyTwiceOneRoundTrip() const {
    const Window root = DefaultRootWindow(dpy_);
    XCopyArea(dpy_, root, pixmap_, gc_, window_.x, window_.y, window_.width, window_.height, 0, 0);
    XCopyArea(dpy_, pixmap_, root, gc_, 0, 0, window_.width, window_.height, kPaintAt, paintTop_);
    XSync(dpy_, False);
  }

  // The floor as it would be if every grab made its pixmap afresh, as the layer does without its
  // spare: made, and checked with a round trip, since the server may refuse it.
  void CopyTwiceIntoANewPixmap() const {
    const Window root = DefaultRootWindow(dpy_);
    const Pixmap fresh = XCreatePixmap(dpy_, root, window_.width, window_.height,
                                       DefaultDepth(dpy_, DefaultScreen(dpy_)));
    XSync(dpy_, False);
    XCopyArea(dpy_, root, fresh, gc_, window_.x, window_.y, window_.width, window_.height, 0, 0);
    XCopyArea(dpy_, fresh, root, gc_, 0, 0, window_.width, window_.height, kPaintAt, paintTop_);
    XSync(dpy_, False);
    XFreePixmap(dpy_, fresh);
  }

  // The area's pixels into the client's memory through the socket; freed outside the timing.
  XImage* GetImage() const {
    return XGetImage(dpy_, DefaultRootWindow(dpy_), window_.x, window_.y, window_.width,
                     window_.height, AllPlanes, ZPixmap);
  }

  bool HasSharedImage() const { return shmImage_ != nullptr; }
  // The area's pixels into memory shared with the server (MIT-SHM): one round trip, no copy
  // through the socket.
  void ShmGetImage() const {
    XShmGetImage(dpy_, DefaultRootWindow(dpy_), shmImage_, window_.x, window_.y, AllPlanes);
  }

  // A round trip and nothing else.
  void RoundTrip() const { XSync(dpy_, False); }

 private:
  void AttachSharedImage() {
    if (!XShmQueryExtension(dpy_)) return;
    const int screen = DefaultScreen(dpy_);
    XImage* image = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen),
                                    ZPixmap, nullptr, &shm_, window_.width, window_.height);
    if (image == nullptr) return;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                        IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      XDestroyImage(image);
      return;
    }
    shm_.shmaddr = image->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    const bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(dpy_, &shm_);
    XSync(dpy_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (!attached) {
      image->data = nullptr;
      XDestroyImage(image);
      return;
    }
    shmImage_ = image;
  }

  Display* dpy_;
  XBox window_;
  Pixmap pixmap_;
  GC gc_;
  int paintTop_;
  XShmSegmentInfo shm_{};
  XImage* shmImage_ = nullptr;
};

template <class Work>
double micros(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      break;
    }
    status.ignore(1 << 12, '\n');
  }
  return value;
}

struct Figures {
  double press = 0;
  double floor = 0;
  double floorNewPixmap = 0;
  double getImage = 0;
  std::optional<double> shmGetImage;
  double roundTrip = 0;
};

// Every way of doing the work once a round, interleaved, so that all see the same machine.
Figures measure(const Module& module, const ByHand& byHand, int rounds) {
  for (int i = 0; i < 10; ++i) {
    module.press();
    byHand.CopyTwiceOneRoundTrip();
  }
  std::vector<double> press, floor, floorNewPixmap, getImage, shmGetImage, roundTrip;
  for (int i = 0; i < rounds; ++i) {
    // Whichever comes first after the readings below finds the server's memory colder, so the
    // two swap places every round.
    if (i % 2 == 0) press.push_back(micros([&] { module.press(); }));
    floor.push_back(micros([&] { byHand.CopyTwiceOneRoundTrip(); }));
    if (i % 2 == 1) press.push_back(micros([&] { module.press(); }));
    floorNewPixmap.push_back(micros([&] { byHand.CopyTwiceIntoANewPixmap(); }));
    XImage* image = nullptr;
    getImage.push_back(micros([&] { image = byHand.GetImage(); }));
    if (image != nullptr) XDestroyImage(image);
    if (byHand.HasSharedImage()) shmGetImage.push_back(micros([&] { byHand.ShmGetImage(); }));
    roundTrip.push_back(micros([&] { byHand.RoundTrip(); }));
  }
  Figures f;
  f.press = bench::Quantile(press, 0.5);
  f.floor = bench::Quantile(floor, 0.5);
  f.floorNewPixmap = bench::Quantile(floorNewPixmap, 0.5);
  f.getImage = bench::Quantile(getImage, 0.5);
  if (!shmGetImage.empty()) f.shmGetImage = bench::Quantile(shmGetImage, 0.5);
  f.roundTrip = bench::Quantile(roundTrip, 0.5);
  return f;
}

void print(bench::RowPrinter& rows, const Size& size, const Figures& f) {
  using bench::Format;
  const std::string at = "snapview " + SizeText(size) + ": ";
  rows.Row(at + "press (grab and paint), p50", Format("%.0f us", f.press), "-");
  rows.Row(at + "floor: the two copies and one round trip, p50", Format("%.0f us", f.floor), "-");
  const double ratio = f.press / f.floor;
  if (std::optional<double> target = HeldToTheFloor(size))
    rows.Row(at + "press / floor", Format("%.2f", ratio), Format("<= %.2f", *target),
             f.floor > 0 && ratio <= *target);
  else
    rows.Row(at + "press / floor", Format("%.2f", ratio), "(shown)");
  rows.Row(at + "press - floor, in round trips", Format("%.1f", (f.press - f.floor) / f.roundTrip),
           "(shown)");
  rows.Row(at + "floor with its pixmap made afresh (no spare), p50",
           Format("%.0f us", f.floorNewPixmap), "-");
  rows.Row(at + "XGetImage of the area, p50", Format("%.0f us", f.getImage), "-");
  rows.Row(at + "XGetImage / floor", Format("%.2f", f.getImage / f.floor), "-");
  if (f.shmGetImage) {
    rows.Row(at + "XShmGetImage of the area, p50", Format("%.0f us", *f.shmGetImage), "-");
    rows.Row(at + "XShmGetImage / floor", Format("%.2f", *f.shmGetImage / f.floor), "-");
  } else {
    rows.Row(at + "XShmGetImage of the area", "no MIT-SHM", "-");
  }
  rows.Row(at + "one round trip (XSync), p50", Format("%.0f us", f.roundTrip), "-");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  bench::RowPrinter rows;
  std::string error;
  auto server = xtest::XvfbServer::start(kScreen, error);
  if (!server) {
    std::fprintf(stderr, "snapview_bench: %s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", server->DisplayName().c_str(), 1);
  auto x = xtest::XClient::open(server->DisplayName());
  if (!x) return 1;

  for (const Size& size : kSizes) {
    const XBox box{kWindowX, kWindowY, size.width, size.height};
    const Window window = x->CreateWindow(box, 1);
    {
      ByHand byHand(x->dpy(), box);
      Module module(options.module.c_str(), static_cast<HWND>(window));
      if (!module.ok()) {
        std::fprintf(stderr, "snapview_bench: cannot load %s\n", options.module.c_str());
        return 1;
      }
      print(rows, size, measure(module, byHand, RoundsFor(options, size)));

      if (size.width == kTvSize.width && size.height == kTvSize.height) {
        const uint64_t pixmapsBefore = x->PixmapBytesOfAllClients();
        const long rssBefore = residentKib(server->pid());
        for (int i = 0; i < options.memoryPresses; ++i) module.press();
        const uint64_t pixmapsAfter = x->PixmapBytesOfAllClients();
        const long rssAfter = residentKib(server->pid());
        using bench::Format;
        const std::string presses = std::to_string(options.memoryPresses);
        rows.Row("snapview: X pixmap bytes, growth over " + presses + " presses",
                 Format("%.0f", static_cast<double>(pixmapsAfter) - static_cast<double>(pixmapsBefore)),
                 "0");
        rows.Row("snapview: X server resident KiB, growth over " + presses + " presses",
                 Format("%.0f", static_cast<double>(rssAfter - rssBefore)), "no growth");
      }
    }
    x->DestroyWindow(window);
  }
  return 0;
}
