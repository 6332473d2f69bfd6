// tuning.cc - frequencies in hundredths of a MHz.
#include "tuning.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace fmremote {

int RoundToHundredths(double mhz) { return static_cast<int>(std::lround(mhz * 100.0)); }

double ToMHz(int hundredths) { return hundredths / 100.0; }

int ClampHundredths(long long hundredths) {
  return static_cast<int>(std::clamp<long long>(hundredths, kMinHundredths, kMaxHundredths));
}

int Stepped(int hundredths, int delta) {
  return ClampHundredths(static_cast<long long>(hundredths) + delta);
}

std::string FormatMHz(int hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d MHz", hundredths / 100, hundredths % 100);
  return text;
}

std::string DescribeTuning(const Tuning& tuning) {
  return FormatMHz(tuning.hundredths) + (tuning.muted ? " muted" : " unmuted");
}

std::string FormatAsked(double mhz) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, mhz);
  if (ec != std::errc()) return FormatMHz(RoundToHundredths(mhz));
  return std::string(text, end) + " MHz";
}

bool IsStep(double mhz, int hundredths) {
  // Stored as a double first: on an x87 FPU (the 32-bit build) the quotient would keep its
  // excess precision and never equal the double the user's figure was read into.
  volatile double step = ToMHz(hundredths);
  return mhz == step;
}

}  // namespace fmremote
