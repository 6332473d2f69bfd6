// tuner_words.cc - the host's record of its tuner in words.
#include "tuner_words.h"

#include <cmath>
#include <cstdio>

namespace fmremote {
namespace {

// Drops blanks at both ends and keeps those inside; a text of blanks alone becomes empty, which
// the callers treat as not said.
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Decimal3(double mhz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", mhz);
  return text;
}

}  // namespace

std::optional<Tuning> TunerTuning(const TunerState& state) {
  if (!state.frequencyMHz) return std::nullopt;
  // Rounded, not cut: 1.15 * 100 is slightly below 115 as a double and would become 114. A mute
  // state that the record leaves out counts as unmuted.
  return Tuning{ClampHundredths(std::llround(*state.frequencyMHz * 100)),
                state.muted.value_or(false)};
}

std::string TunerStationName(const TunerState& state, const StationList& stations) {
  // A name made of blanks only does not count, so the stations file still gets its turn.
  if (std::string ps = Trimmed(state.rdsPs); !ps.empty()) return ps;
  std::optional<Tuning> tuning = TunerTuning(state);
  const Station* station = tuning ? stations.At(tuning->hundredths) : nullptr;
  return station ? station->name : std::string();
}

std::string DescribeTuner(const TunerState& state, const StationList& stations) {
  std::optional<Tuning> tuning = TunerTuning(state);
  std::string text = tuning ? DescribeTuning(*tuning) : std::string("nothing tuned yet");
  const Station* station = tuning ? stations.At(tuning->hundredths) : nullptr;
  if (station) text += " (" + station->name + ")";
  if (std::string reception = DescribeReception(state); !reception.empty())
    text += ", " + reception;
  return text;
}

std::string DescribeReception(const TunerState& state) {
  std::string text;
  // Puts a comma only between parts. Programme type and radiotext are appended directly below,
  // because they bring their own separators.
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (state.signal) add("signal " + std::to_string(*state.signal) + "%");
  if (state.stereo) add(*state.stereo ? "stereo" : "mono");
  // Quoted and not trimmed, so that leading blanks in the name stay visible.
  if (!state.rdsPs.empty()) add("\"" + state.rdsPs + "\"");
  if (!Trimmed(state.rdsPty).empty()) text += " (" + Trimmed(state.rdsPty) + ")";
  if (std::string rt = Trimmed(state.rdsRt); !rt.empty()) text += " \u2014 " + rt;
  return text;
}

std::string DescribeRefusal(const TunerRefusal& refusal) {
  char asked[32];
  std::snprintf(asked, sizeof asked, "%.2f MHz", refusal.mhz);
  return std::string(asked) + " is outside the radio's range, " + Decimal3(refusal.minMHz) +
         " to " + Decimal3(refusal.maxMHz) + " MHz";
}

// Compared in whole hundredths, as two doubles for the same step may differ slightly: 200.00 MHz
// matches 20000. Unlike in TunerTuning the value is not clamped, because a refused frequency may
// lie outside the range.
bool RefusedAt(const TunerState& state, int hundredths) {
  return state.refused && std::llround(state.refused->mhz * 100) == hundredths;
}

}  // namespace fmremote
