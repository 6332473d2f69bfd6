// loaded_tv_window.cc - finding, loading and checking tv-window.so, and the window through it.
#include "loaded_tv_window.h"

#include "own_object.h"
#include "own_place.h"

#include <exception>

namespace vhost {
namespace {

constexpr const char kObjectPlace[] = "lib/vidora-host/tv-window.so";

constexpr OwnObjectNames kNames{"--window", "TV window"};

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
  const auto* calls = LoadOwnObject<TvWindowObjectTable>(
      TvWindowObjectPath(executable), TV_WINDOW_OBJECT_ENTRY, TV_WINDOW_OBJECT_VERSION, kNames,
      object, error);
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
