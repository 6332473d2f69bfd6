// render.h - the interactive radio's screen: a few lines redrawn in place.
#pragma once

#include <string>
#include <vector>

#include "radio.h"

namespace fmremote {

enum class ModuleStatus {
  OnLine,       // a presence record arrived lately
  Silent,       // attached, but no presence record lately
  Looking,      // no pipe yet; about to serve it
  Waiting,      // we serve the pipe and the module has not joined
  Busy,         // the pipe exists but another program holds it
  Unavailable,  // the pipe cannot be had at all
  HostGone,     // the host at the other end of the last link has ended
};

// Each line is cut to fit a terminal of that many columns without wrapping.
std::vector<std::string> RenderScreen(const RadioState& radio, ModuleStatus status,
                                      size_t columns = 80);
// The first columns characters of UTF-8 text.
std::string FitToWidth(const std::string& line, size_t columns);

// Bytes that replace a block of previousLines lines (0: nothing drawn yet) by lines, leaving the
// cursor at the end of the last line.
std::string RedrawBytes(const std::vector<std::string>& lines, size_t previousLines);

}  // namespace fmremote
