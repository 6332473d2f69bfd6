// render.cc - the interactive radio's screen.
#include "render.h"

#include <cstdio>

namespace fmremote {
namespace {

// Builds the radio's screen as text lines and the terminal bytes that put them in place of the
// last ones, without writing anything itself. RenderScreen composes the lines from the radio's
// state and the module's status and cuts them to the width; RedrawBytes then needs the number of
// lines drawn before to find its way back up.
std::string StatusText(ModuleStatus status) {
  switch (status) {
    case ModuleStatus::OnLine: return "module on-line";
    case ModuleStatus::Silent: return "module off-line";
    case ModuleStatus::Looking: return "looking for the module";
    case ModuleStatus::Waiting: return "waiting for the module to join";
    case ModuleStatus::Busy: return "pipe busy: another controller holds it";
    case ModuleStatus::Unavailable: return "pipe unavailable (fmremote status says why)";
    case ModuleStatus::HostGone: return "host gone: nothing takes tunings";
  }
  return {};
}

std::string FrequencyLine(const RadioState& radio, ModuleStatus status) {
  char text[96];
  // The fixed field widths hold the columns still: 88.2 prints as " 88.20" and "muted" is padded
  // to the length of "unmuted".
  std::snprintf(text, sizeof text, "FM %6.2f MHz  %-7s  ", radio.hundredths / 100.0,
                radio.muted ? "muted" : "unmuted");
  std::string line = text;
  line += radio.tuned ? ShownStation(radio) : "(not tuned yet)";
  // Keeps a blank before the bar even when a long name passes column 44.
  line.push_back(' ');
  while (line.size() < 44) line.push_back(' ');
  return line + "| " + StatusText(status);
}

std::string EntryLine(const RadioState& radio) {
  if (!radio.entry.empty()) return "tune to: " + radio.entry + "_  (Enter tunes, Esc cancels)";
  return radio.note;
}

}  // namespace

std::string FitToWidth(const std::string& line, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // Each character of UTF-8 text starts with a byte that is not 10xxxxxx.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    // Cutting where the next character starts never splits one: "é1" at one column keeps both
    // bytes of the é.
    if (seen == columns) return line.substr(0, i);
    ++seen;
  }
  return line;
}

std::vector<std::string> RenderScreen(const RadioState& radio, ModuleStatus status,
                                      size_t columns) {
  std::vector<std::string> lines = {FrequencyLine(radio, status)};
  if (!radio.reception.empty()) lines.push_back("   " + radio.reception);
  // Pushed even when empty, so the help line below stays put as notes come and go.
  lines.push_back(EntryLine(radio));
  lines.push_back("Up/Down 0.05 MHz  PgUp/PgDn 1 MHz  n/p station  m mute  digits+Enter  q quit");
  // A line as wide as the terminal would wrap, and the redraw would lose its place.
  size_t room = columns > 1 ? columns - 1 : 1;
  for (std::string& line : lines) line = FitToWidth(line, room);
  return lines;
}

std::string RedrawBytes(const std::vector<std::string>& lines, size_t previousLines) {
  std::string bytes;
  // The cursor rests on the last line, so four old lines need three steps up. One line needs none,
  // and a count of 0 would still move up by one.
  if (previousLines > 1) bytes += "\x1b[" + std::to_string(previousLines - 1) + "A";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) bytes += "\r\n";
    bytes += "\r\x1b[2K" + lines[i];
  }
  return bytes;
}

}  // namespace fmremote
