// tv_window.h - the host's TV window (--window): an X11 window showing a test card, whose id is
// the `hwnd` every module receives and whose key presses go to every module. It lives in the
// window's own shared object (tv_window_exports.cc), which the host loads (loaded_tv_window.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "key_source.h"
#include "tv_picture.h"
#include "tv_display.h"
#include "tvplugin.h"
#include "window_geometry.h"

namespace vhost {

// A key source: each key press in the window is one key, the character it types (0 if none) as
// `key` and the low byte of the X keycode as `skey`; presses of modifier keys alone are not
// forwarded. The source ends when the window is closed (WM_DELETE_WINDOW) or its X server goes
// away (Lost() tells which); X errors on the window's connection are reported and never end the
// host.
class TvWindow final : public KeySource {
 public:
  // Opens the display named by $DISPLAY and shows the window; nullptr with a reason in `error`.
  static std::unique_ptr<TvWindow> Open(const WindowGeometry& geometry, std::string& error);
  ~TvWindow() override;
  TvWindow(const TvWindow&) = delete;
  TvWindow& operator=(const TvWindow&) = delete;

  HWND Id() const { return window_; }
  // Whether the window's X server has gone away, and the display's name (":1").
  bool Lost() const { return display_->Lost(); }
  const std::string& DisplayName() const { return display_->Name(); }
  // The line under the colour bars, such as the tuned frequency.
  void SetStatus(std::string status);
  // Waits, at most `limit`, until the window is on the screen with its test card drawn: the
  // server's first exposure of it, answered with the card and a round trip, so that another
  // client (a module grabbing the window) sees the card. Other events stay queued for Pump.
  // False when it did not come in time (a window shown nowhere) or the server went away.
  bool AwaitShown(std::chrono::milliseconds limit);

  // KeySource.
  int Fd() const override { return display_->Fd(); }
  bool Pump(const KeySink& sink) override;

 private:
  TvWindow(std::unique_ptr<TvDisplay> display, const WindowGeometry& geometry);
  void Draw();

  std::unique_ptr<TvDisplay> display_;  // first: closed after everything made on it
  WindowGeometry geometry_;
  HWND window_;
  unsigned long deleteAtom_ = 0;
  TvPicture picture_;
  std::string status_ = "no frequency tuned";
};

}  // namespace vhost
