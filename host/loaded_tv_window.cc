// loaded_tv_window.cc - finding, loading and checking tv-window.so, and the window through it.
#include "loaded_tv_window.h"

#include "own_place.h"

#include <exception>

namespace vhost {
namespace {

constexpr const char kObjectPlace[] = "lib/vidora-host/tv-window.so";

// Loads the object at `path` and checks that it is this host's; null with `error`.
// RTLD_NODELETE: the object, and Xlib under it, stay to the process's end. A module may have
// put its X error handler over the window's and still hand errors down to it, and Xlib's own
// process-wide state (its handlers, its databases) is not made to be unloaded under a module
// that still uses the library.
const TvWindowObjectTable* LoadObject(const std::string& path, DlHandle& object, std::string& error) {
  if (std::string why = NotLoadable(path); !why.empty()) {
    error = "--window: cannot load the TV window: " + path + ": " + why;
    return nullptr;
  }
  object.reset(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!object) {
    const char* why = ::dlerror();
    error = std::string("--window: cannot load the TV window: ") + (why ? why : path.c_str());
    return nullptr;
  }
  auto entry = reinterpret_cast<TvWindowObjectCallsFn>(::dlsym(object.get(), TV_WINDOW_OBJECT_ENTRY));
  const TvWindowObjectTable* calls = entry ? entry(TV_WINDOW_OBJECT_VERSION) : nullptr;
  if (calls == nullptr)
    error = "--window: " + path + " is not this host's TV window (no " TV_WINDOW_OBJECT_ENTRY
            " of its version)";
  return calls;
}

// The sink behind the object's C callback: an exception is kept and rethrown once the object's
// own frames are left, since none may cross them.
struct SinkCall {
  const KeySink& sink;
  std::exception_ptr failure;
};

void CallSink(void* context, unsigned char key, unsigned char skey) {
  auto* call = static_cast<SinkCall*>(context);
  if (call->failure) return;
  try {
    call->sink(key, skey);
  } catch (...) {
    call->failure = std::current_exception();
  }
}

}  // namespace

std::string TvWindowObjectPath(const std::string& executable) {
  return BesideOwnFolder(executable, kObjectPlace);
}

std::unique_ptr<LoadedTvWindow> LoadedTvWindow::Open(const WindowGeometry& geometry,
                                                     std::string& error) {
  const std::string executable = OwnExecutable("--window", error);
  if (executable.empty()) return nullptr;
  DlHandle object;
  const TvWindowObjectTable* calls = LoadObject(TvWindowObjectPath(executable), object, error);
  if (calls == nullptr) return nullptr;
  const TvWindowObjectGeometry g{geometry.width, geometry.height, geometry.x, geometry.y};
  char why[512] = "";
  TvWindowObjectWindow* window = calls->open(&g, why, sizeof why);
  if (window == nullptr) {
    error = why;
    return nullptr;
  }
  return std::unique_ptr<LoadedTvWindow>(new LoadedTvWindow(std::move(object), calls, window));
}

LoadedTvWindow::~LoadedTvWindow() { calls_->close(window_); }

bool LoadedTvWindow::AwaitShown(std::chrono::milliseconds limit) {
  return calls_->await_shown(window_, static_cast<long>(limit.count())) != 0;
}

bool LoadedTvWindow::Pump(const KeySink& sink) {
  SinkCall call{sink, nullptr};
  const bool goesOn = calls_->pump(window_, CallSink, &call) != 0;
  if (call.failure) std::rethrow_exception(call.failure);
  return goesOn;
}

void AttachWindow(EventLoop& loop, LoadedTvWindow& window, KeySink sink) {
  loop.BeforeWait([&loop, &window, sink] {
    if (window.Pump(sink)) return;
    loop.Unwatch(window.Fd());
    loop.Stop();
    loop.StopAt(EventLoop::Clock::now());  // the stop is seen without waiting for another event
  });
  Attach(loop, window, std::move(sink));
}

}  // namespace vhost
