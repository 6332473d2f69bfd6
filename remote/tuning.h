// tuning.h - what the remote tunes: a frequency in whole hundredths of a MHz, and the mute.
//
// The remote holds every frequency in hundredths of a MHz (10 kHz), the unit of the module's
// tuner log, so that steps never drift and a frequency read back from the state file is the one
// that was sent. It sends hundredths / 100.0, the double nearest to the decimal frequency, as
// the packet's MHz.
#pragma once

#include <string>

#include "lumitune.h"

namespace fmremote {

// The tuner's range; the module clamps to it, the remote refuses or clamps before sending.
using lumitune::kMaxHundredths;
using lumitune::kMaxMHz;
using lumitune::kMinHundredths;
using lumitune::kMinMHz;

struct Tuning {
  int hundredths = 0;
  bool muted = false;
  bool operator==(const Tuning&) const = default;
};

// The nearest whole hundredth of a MHz; mhz is finite and inside the range.
int RoundToHundredths(double mhz);
// What goes into the packet.
double ToMHz(int hundredths);
// Keeps a frequency inside the tuner's range.
int ClampHundredths(long long hundredths);
// "101.70 MHz".
std::string FormatMHz(int hundredths);
// "101.70 MHz unmuted", "99.50 MHz muted".
std::string DescribeTuning(const Tuning& tuning);

}  // namespace fmremote
