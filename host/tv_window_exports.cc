// tv_window_exports.cc - tv-window.so's one export: TvWindow behind the C table of
// tv_window_object.h. Every entry point catches what TvWindow may throw (only std::bad_alloc):
// a failed open says so, any other call degrades to "nothing done".
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "tv_window.h"
#include "tv_window_object.h"

struct TvWindowObjectWindow {
  std::unique_ptr<vhost::TvWindow> window;
};

namespace {

void CopyError(const std::string& message, char* error, size_t size) {
  if (size > 0) std::snprintf(error, size, "%s", message.c_str());
}

TvWindowObjectWindow* Open(const TvWindowObjectGeometry* geometry, char* error, size_t size) {
  try {
    const vhost::WindowGeometry g{geometry->width, geometry->height, geometry->x, geometry->y};
    std::string why;
    auto window = vhost::TvWindow::Open(g, why);
    if (!window) {
      CopyError(why, error, size);
      return nullptr;
    }
    return new TvWindowObjectWindow{std::move(window)};
  } catch (const std::exception& e) {
    CopyError(std::string("--window: ") + e.what(), error, size);
    return nullptr;
  }
}

void Close(TvWindowObjectWindow* window) { delete window; }

uint32_t Id(const TvWindowObjectWindow* window) { return window->window->Id(); }

int Fd(const TvWindowObjectWindow* window) { return window->window->Fd(); }

int Lost(const TvWindowObjectWindow* window) { return window->window->Lost(); }

const char* DisplayName(const TvWindowObjectWindow* window) {
  return window->window->DisplayName().c_str();
}

void SetStatus(TvWindowObjectWindow* window, const char* status) {
  try {
    window->window->SetStatus(status);
  } catch (const std::exception&) {
    // Out of memory: the old line stays.
  }
}

int AwaitShown(TvWindowObjectWindow* window, long limitMs) {
  try {
    return window->window->AwaitShown(std::chrono::milliseconds(limitMs));
  } catch (const std::exception&) {
    return 0;  // not seen drawn: the keys then go without waiting for it
  }
}

int Pump(TvWindowObjectWindow* window, TvWindowObjectKeyFn key, void* context) {
  try {
    return window->window->Pump([key, context](unsigned char k, unsigned char s) { key(context, k, s); });
  } catch (const std::exception&) {
    return !window->window->Lost();  // the keys of this round are lost, the window goes on
  }
}

constexpr TvWindowObjectTable kTable = {Open, Close, Id, Fd, Lost, DisplayName, SetStatus,
                                        AwaitShown, Pump};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TvWindowObjectTable* TvWindowObjectCalls(
    unsigned version) {
  return version == TV_WINDOW_OBJECT_VERSION ? &kTable : nullptr;
}
