// window_geometry.cc - WxH+X+Y, strictly: decimal digits, no signs, no spaces.
#include "window_geometry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vhost {
namespace {

// On success pos moves past the digits; on failure pos and out stay as they were.
bool ParseNumber(const std::string& text, size_t& pos, long min, long max, long& out) {
  // strtol would skip spaces and accept a sign, so the first character must be a digit: "+-5"
  // fails here.
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  // strtol reports overflow through errno but does not clear it on success.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + pos, &end, 10);
  if (errno != 0 || value < min || value > max) return false;
  pos = static_cast<size_t>(end - text.c_str());
  out = value;
  return true;
}

}  // namespace

std::optional<WindowGeometry> ParseGeometry(const std::string& text) {
  WindowGeometry g;
  size_t pos = 0;
  long width = 0, height = 0, x = 0, y = 0;
  if (!ParseNumber(text, pos, 1, SHRT_MAX, width)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != 'x') return std::nullopt;
  if (!ParseNumber(text, pos, 1, SHRT_MAX, height)) return std::nullopt;
  // Offsets come both or not at all: "720x576" keeps 0 and 0, "720x576+10+20" gives x 10 and y 20,
  // and "720x576+10" fails at the missing second plus.
  if (pos < text.size()) {
    if (text[pos++] != '+' || !ParseNumber(text, pos, 0, SHRT_MAX, x)) return std::nullopt;
    if (pos >= text.size() || text[pos++] != '+' || !ParseNumber(text, pos, 0, SHRT_MAX, y))
      return std::nullopt;
    if (pos != text.size()) return std::nullopt;
  }
  g.width = static_cast<unsigned>(width);
  g.height = static_cast<unsigned>(height);
  g.x = static_cast<int>(x);
  g.y = static_cast<int>(y);
  return g;
}

}  // namespace vhost
