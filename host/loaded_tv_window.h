// loaded_tv_window.h - the TV window (--window) as the host holds it: through its own shared
// object, lib/vidora-host/tv-window.so beside the host's bin/ folder, loaded (and Xlib with it)
// only when a window is asked for. What the window does is TvWindow's (tv_window.h) inside it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "dl_handle.h"
#include "key_source.h"
#include "tv_window_object.h"
#include "tvplugin.h"
#include "window_geometry.h"

namespace vhost {

// Where the host looks for its window object: lib/vidora-host/ beside the folder that holds
// `executable` (a path without links), the same in the build tree (build/bin, build/lib) as
// under an install prefix (bin/, lib/).
std::string TvWindowObjectPath(const std::string& executable);

class LoadedTvWindow final : public KeySource {
 public:
  // Loads the object found from the host's own executable (/proc/self/exe) and opens the window
  // there; nullptr with a one-line reason in `error`: the object missing, not this host's, or
  // the display not to be opened.
  static std::unique_ptr<LoadedTvWindow> Open(const WindowGeometry& geometry, std::string& error);
  ~LoadedTvWindow() override;
  LoadedTvWindow(const LoadedTvWindow&) = delete;
  LoadedTvWindow& operator=(const LoadedTvWindow&) = delete;

  // As TvWindow's of the same names.
  HWND Id() const { return calls_->id(window_); }
  bool Lost() const { return calls_->lost(window_) != 0; }
  std::string DisplayName() const { return calls_->display_name(window_); }
  void SetStatus(const std::string& status) { calls_->set_status(window_, status.c_str()); }
  bool AwaitShown(std::chrono::milliseconds limit);

  // KeySource. An exception that a key's sink throws comes out of Pump, as from any source.
  int Fd() const override { return calls_->fd(window_); }
  bool Pump(const KeySink& sink) override;

 private:
  LoadedTvWindow(DlHandle object, const TvWindowObjectTable* calls, TvWindowObjectWindow* window)
      : object_(std::move(object)), calls_(calls), window_(window) {}

  DlHandle object_;  // first: unloaded after the window is closed
  const TvWindowObjectTable* calls_;
  TvWindowObjectWindow* window_;
};

// Watches the window in `loop` like any key source; its end stops the loop. Xlib reads events
// ahead into a queue of its own, out of poll's sight, so the window is also pumped (and its
// requests sent) before every wait.
void AttachWindow(EventLoop& loop, LoadedTvWindow& window, KeySink sink);

}  // namespace vhost
