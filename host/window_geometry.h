// window_geometry.h - the TV window's size and place, as --geometry gives them.
#pragma once

#include <optional>
#include <string>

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
std::optional<WindowGeometry> ParseGeometry(const std::string& text);

}  // namespace vhost
