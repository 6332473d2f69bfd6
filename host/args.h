// args.h - vidora-host's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window_geometry.h"

namespace vhost {

inline constexpr uint8_t kDefaultTunerAddress = 0xC2;

struct Options {
  std::vector<std::string> plugins;                  // --plugin, in load order
  std::optional<std::string> keys;                   // --keys: forwarded instead of stdin
  std::optional<std::chrono::milliseconds> runFor;  // --run-for
  std::optional<uint8_t> tuner = kDefaultTunerAddress;  // --tuner, 8-bit form; none: empty
  std::string i2cDev;                               // --i2c-dev; empty: the simulated card
  std::string radio;                                // --radio; empty: no V4L2 radio
  std::string onAir;                                // --on-air; empty: nothing on the air
  std::string audio;            // --audio: a capture device, "none", or empty: the radio's own
  std::string audioOut = "default";                 // --audio-out: where the sound goes
  bool verbose = false;                              // --verbose
  bool window = false;                               // --window: open the TV window
  WindowGeometry geometry;                           // --geometry WxH[+X+Y]
};

struct ParsedArgs {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  Options options;
  std::string error;  // with Action::kError: what is wrong, naming the option
};

ParsedArgs ParseArgs(const std::vector<std::string>& args);  // args without the program name
std::string UsageText();
std::string VersionText();

}  // namespace vhost
