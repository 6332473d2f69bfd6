// tv_window.h - the host's TV window (--window): an X11 window showing a test card, whose id is
// the `hwnd` every module receives and whose key presses go to every module.
#ifndef VIDORA_HOST_TV_WINDOW_H
#define VIDORA_HOST_TV_WINDOW_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "key_source.h"
#include "tvplugin.h"

struct _XDisplay;

namespace vhost {

// Size and place of the window, from --geometry WxH or WxH+X+Y (X's screen coordinates: the
// offset of the window's top-left corner from the screen's).
struct WindowGeometry {
  unsigned width = 720;
  unsigned height = 576;
  int x = 0;
  int y = 0;
};

// nullopt unless `text` is WxH or WxH+X+Y with sizes 1 to 32767 and offsets 0 to 32767.
std::optional<WindowGeometry> parse_geometry(const std::string& text);

// A key source: each key press in the window is one key, the character it types (0 if none) as
// `key` and the low byte of the X keycode as `skey`; presses of modifier keys alone are not
// forwarded. The source ends when the window is closed (WM_DELETE_WINDOW) or its X server goes
// away; X errors on the window's connection are reported and never end the host.
class TvWindow final : public KeySource {
 public:
  // Opens the display named by $DISPLAY and shows the window; nullptr with a reason in `error`.
  static std::unique_ptr<TvWindow> open(const WindowGeometry& geometry, std::string& error);
  ~TvWindow() override;
  TvWindow(const TvWindow&) = delete;
  TvWindow& operator=(const TvWindow&) = delete;

  HWND id() const { return window_; }
  int fd() const override;
  bool pump(const KeySink& sink) override;
  // The line under the colour bars, such as the tuned frequency.
  void set_status(std::string status);

 private:
  TvWindow(_XDisplay* dpy, unsigned long window, const WindowGeometry& geometry);
  void draw();
  bool lost() const;

  _XDisplay* dpy_;
  HWND window_;
  WindowGeometry geometry_;
  unsigned long delete_atom_ = 0;
  std::vector<unsigned long> pixels_;  // the bars', the strip's and the text's colours
  unsigned long font_ = 0;             // 0: the server's default font
  int line_height_ = 16;
  std::string status_ = "no frequency tuned";
};

// Watches the window in `loop` like any key source; its end stops the loop. Xlib reads events
// ahead into a queue of its own, out of poll's sight, so the window is also pumped (and its
// requests sent) before every wait.
void attach_window(EventLoop& loop, TvWindow& window, KeySink sink);

}  // namespace vhost

#endif
