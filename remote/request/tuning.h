// tuning.h - what the remote tunes: a frequency in whole hundredths of a MHz, and the mute.
//
// The remote holds every frequency as the tuner's 50 kHz step it tunes, in hundredths of a MHz
// (10 kHz), so that steps never drift and the state file names what the tuner took. A figure the
// user types goes out as typed and is held as the step the tuner takes for it (lumitune.h's rule,
// the module's own); a step goes out as hundredths / 100.0, the double nearest to it, which the
// tuner takes as that step.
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

// The nearest whole hundredth of a MHz; mhz is finite and inside the range. For figures that
// name a step already (the state file's); a typed figure takes lumitune::TunedHundredths.
int RoundToHundredths(double mhz);
// What goes into the packet.
double ToMHz(int hundredths);
// Keeps a frequency inside the tuner's range.
int ClampHundredths(long long hundredths);
// A step up or down from a frequency, kept inside the range, before the tuner's rule: what is
// asked for. The command line's up and down and the interactive radio's keys all step so.
int Stepped(int hundredths, int delta);
// "101.70 MHz".
std::string FormatMHz(int hundredths);
// "101.70 MHz unmuted", "99.50 MHz muted".
std::string DescribeTuning(const Tuning& tuning);
// A typed figure as the user would write it, shortest first: "101.749 MHz".
std::string FormatAsked(double mhz);
// Whether a typed figure is the step itself, so that it need not be named beside it.
bool IsStep(double mhz, int hundredths);

}  // namespace fmremote
