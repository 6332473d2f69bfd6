// snapview_bench: one grab and paint of a TV-sized window through the module, against the same two
// copies made with XCopyArea directly; and what 1000 presses leave in the X server.
//
// Runs its own Xvfb. Every copy is followed by XSync, so the server's work is counted on both
// sides. Rows for scripts/bench.sh: "figure | value | target".
#include <dlfcn.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "tvplugin.h"
#include "x_client.h"
#include "xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using snaptest::XBox;

constexpr unsigned kWidth = 720;
constexpr unsigned kHeight = 576;
constexpr int kPaintAt = 300;  // PM's desktop point of the copy's lower-left corner

struct Options {
  int rounds = 300;
  int memory_presses = 1000;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) o.rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--memory-presses") == 0) o.memory_presses = std::atoi(argv[i + 1]);
  }
  return o;
}

// The module as a host holds it: loaded, entry points resolved, PLINIT called with the window.
class Module {
 public:
  Module(const char* path, HWND window) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    init_ = reinterpret_cast<PFN_PLINIT>(dlsym(handle_, "PLINIT"));
    press_ = reinterpret_cast<PFN_PLPRESS>(dlsym(handle_, "PLPRESS"));
    done_ = reinterpret_cast<PFN_PLDONE>(dlsym(handle_, "PLDONE"));
    if (init_ != nullptr) init_(nullptr, window, 1);
  }
  ~Module() {
    if (done_ != nullptr) done_();
    if (handle_ != nullptr) dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool ok() const { return init_ != nullptr && press_ != nullptr && done_ != nullptr; }
  void press() const { press_('s', 0x1F); }

 private:
  void* handle_;
  PFN_PLINIT init_ = nullptr;
  PFN_PLPRESS press_ = nullptr;
  PFN_PLDONE done_ = nullptr;
};

// The same work done by hand: the window's screen area into a pixmap, the pixmap onto the screen.
class Baseline {
 public:
  Baseline(Display* dpy, const XBox& window) : dpy_(dpy), window_(window) {
    const Window root = DefaultRootWindow(dpy_);
    pixmap_ = XCreatePixmap(dpy_, root, kWidth, kHeight, DefaultDepth(dpy_, DefaultScreen(dpy_)));
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc_ = XCreateGC(dpy_, root, GCSubwindowMode | GCGraphicsExposures, &values);
  }
  ~Baseline() {
    XFreeGC(dpy_, gc_);
    XFreePixmap(dpy_, pixmap_);
  }
  Baseline(const Baseline&) = delete;
  Baseline& operator=(const Baseline&) = delete;

  void copy_twice() const {
    const Window root = DefaultRootWindow(dpy_);
    XCopyArea(dpy_, root, pixmap_, gc_, window_.x, window_.y, kWidth, kHeight, 0, 0);
    XSync(dpy_, False);
    const int top = DisplayHeight(dpy_, DefaultScreen(dpy_)) - kPaintAt - static_cast<int>(kHeight);
    XCopyArea(dpy_, pixmap_, root, gc_, 0, 0, kWidth, kHeight, kPaintAt, top);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  XBox window_;
  Pixmap pixmap_;
  GC gc_;
};

template <class Work>
double micros(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

long resident_kib(pid_t pid) {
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

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  bench::RowPrinter rows;
  std::string error;
  auto server = snaptest::XvfbServer::start(error);
  if (!server) {
    std::fprintf(stderr, "snapview_bench: %s\n", error.c_str());
    return 1;
  }
  setenv("DISPLAY", server->display_name().c_str(), 1);
  auto x = snaptest::XClient::open(server->display_name());
  if (!x) return 1;
  const XBox box{100, 60, kWidth, kHeight};
  const Window window = x->create_window(box, 1);
  Baseline baseline(x->dpy(), box);
  Module module(SNAPVIEW_PATH, static_cast<HWND>(window));
  if (!module.ok()) {
    std::fprintf(stderr, "snapview_bench: cannot load %s\n", SNAPVIEW_PATH);
    return 1;
  }

  for (int i = 0; i < 20; ++i) {
    module.press();
    baseline.copy_twice();
  }
  std::vector<double> grab, by_hand;
  for (int i = 0; i < options.rounds; ++i) {  // interleaved, so both see the same machine
    grab.push_back(micros([&] { module.press(); }));
    by_hand.push_back(micros([&] { baseline.copy_twice(); }));
  }
  const double grab_p50 = bench::Quantile(grab, 0.5);
  const double hand_p50 = bench::Quantile(by_hand, 0.5);

  const uint64_t pixmaps_before = x->pixmap_bytes_of_all_clients();
  const long rss_before = resident_kib(server->pid());
  for (int i = 0; i < options.memory_presses; ++i) module.press();
  const uint64_t pixmaps_after = x->pixmap_bytes_of_all_clients();
  const long rss_after = resident_kib(server->pid());

  using bench::Format;
  rows.Row("snapview: grab and paint 720x576, p50", Format("%.0f us", grab_p50), "-");
  rows.Row("snapview: same two copies by XCopyArea, p50", Format("%.0f us", hand_p50), "-");
  rows.Row("snapview: grab and paint / XCopyArea", Format("%.2f", grab_p50 / hand_p50), "1.2 or less");
  const std::string presses = std::to_string(options.memory_presses);
  rows.Row("snapview: X pixmap bytes, growth over " + presses + " presses",
           Format("%.0f", static_cast<double>(pixmaps_after) - static_cast<double>(pixmaps_before)),
           "0");
  rows.Row("snapview: X server resident KiB, growth over " + presses + " presses",
           Format("%.0f", static_cast<double>(rss_after - rss_before)), "no growth");
  return 0;
}
