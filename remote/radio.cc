// radio.cc - the interactive radio's keys.
#include "radio.h"

#include <algorithm>
#include <cmath>

#include "cli_args.h"
#include "lumitune.h"

namespace fmremote {
namespace {

// An arrow or page key drops a half-typed entry. At the edge of the band the clamp leaves the
// frequency as it was, yet Tune is still returned, so it is sent again.
RadioAction Step(RadioState& state, int delta) {
  state.entry.clear();
  state.note.clear();
  state.hundredths = std::clamp(state.hundredths + delta, lumitune::kMinHundredths, lumitune::kMaxHundredths);
  state.tuned = true;
  return RadioAction::Tune;
}

RadioAction ConfirmEntry(RadioState& state) {
  if (state.entry.empty()) return RadioAction::None;
  FrequencyOutcome frequency = ParseFrequency(state.entry);
  // Cleared whether or not it parsed; after an error the frequency stays as it was and only the
  // note changes.
  state.entry.clear();
  if (!frequency.mhz) {
    state.note = frequency.error;
    return RadioAction::None;
  }
  state.note.clear();
  // 101.7 has no exact binary form, so the product may land just beside 10170; rounding gives
  // 10170 where truncation could give 10169.
  state.hundredths = static_cast<int>(std::lround(*frequency.mhz * 100.0));
  state.tuned = true;
  return RadioAction::Tune;
}

RadioAction TypeChar(RadioState& state, char ch) {
  if (ch == 'q' || ch == 'Q') return RadioAction::Quit;
  // Acts at once, without Enter, and leaves a half-typed entry in place.
  if (ch == 'm' || ch == 'M') {
    state.muted = !state.muted;
    state.tuned = true;
    return RadioAction::Tune;
  }
  bool digit = ch >= '0' && ch <= '9';
  // Characters past kMaxEntry are dropped silently. The form of the number is judged only on
  // Enter, by ParseFrequency.
  if ((digit || ch == '.') && state.entry.size() < kMaxEntry) {
    state.entry.push_back(ch);
    state.note.clear();
  }
  return RadioAction::None;
}

}  // namespace

RadioAction ApplyKey(RadioState& state, const KeyEvent& key) {
  switch (key.key) {
    case Key::Up:
    case Key::Right: return Step(state, kFineStep);
    case Key::Down:
    case Key::Left: return Step(state, -kFineStep);
    case Key::PageUp: return Step(state, kCoarseStep);
    case Key::PageDown: return Step(state, -kCoarseStep);
    case Key::Enter: return ConfirmEntry(state);
    case Key::Backspace:
      if (!state.entry.empty()) state.entry.pop_back();
      return RadioAction::None;
    case Key::Escape:
      state.entry.clear();
      state.note.clear();
      return RadioAction::None;
    case Key::Char: return TypeChar(state, key.ch);
  }
  return RadioAction::None;
}

double StateMHz(const RadioState& state) { return state.hundredths / 100.0; }

}  // namespace fmremote
