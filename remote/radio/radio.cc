// radio.cc - the interactive radio's keys.
#include "radio.h"

#include <algorithm>
#include <cmath>

#include "cli_args.h"
#include "plan.h"

namespace fmremote {
namespace {

// Turns decoded keys into changes of one RadioState and says whether something has to be sent.
// StartingState builds the state, then ApplyKey hands a key to a helper that edits the state in
// place and returns an action. On Tune the state already holds the new frequency and mute flag,
// ready to be read through ShownTuning. A half-typed entry and the last note live in the state
// between keys.
RadioAction Step(RadioState& state, int delta) {
  state.entry.clear();
  state.note.clear();
  state.hundredths = lumitune::TunedHundredths(ToMHz(Stepped(state.hundredths, delta)));
  state.tuned = true;
  return RadioAction::Tune;
}

RadioAction ConfirmEntry(RadioState& state) {
  if (state.entry.empty()) return RadioAction::None;
  FrequencyOutcome frequency = ParseFrequency(state.entry);
  // The entry goes whether or not it parsed, so a refused one leaves its reason in the note and
  // the next digit starts afresh.
  state.entry.clear();
  if (!frequency.mhz) {
    state.note = frequency.error;
    return RadioAction::None;
  }
  state.note.clear();
  state.hundredths = lumitune::TunedHundredths(*frequency.mhz);
  state.tuned = true;
  return RadioAction::Tune;
}

RadioAction GoToStation(RadioState& state, Change change) {
  state.entry.clear();
  std::optional<Tuning> current;
  // Until something has been tuned, the 100.00 MHz shown is a placeholder, so the plan gets no
  // current tuning to go from.
  if (state.tuned) current = ShownTuning(state);
  ChangeRequest request;
  request.change = change;
  PlanOutcome plan = PlanChange(request, current, state.stations, state.stationsFile);
  if (!plan.target) {
    state.note = plan.error;
    return RadioAction::None;
  }
  state.note.clear();
  state.hundredths = plan.target->hundredths;
  state.muted = plan.target->muted;
  state.tuned = true;
  return RadioAction::Tune;
}

RadioAction TypeChar(RadioState& state, char ch) {
  if (ch == 'q' || ch == 'Q') return RadioAction::Quit;
  if (ch == 'm' || ch == 'M') {
    state.muted = !state.muted;
    // Muting before any tuning sends the frequency on screen, so that frequency counts as tuned
    // from here on.
    state.tuned = true;
    return RadioAction::Tune;
  }
  if (ch == 'n' || ch == 'N') return GoToStation(state, Change::Next);
  if (ch == 'p' || ch == 'P') return GoToStation(state, Change::Previous);
  bool digit = ch >= '0' && ch <= '9';
  // A second point is let in here; "1.2.3" is refused by ParseFrequency once Enter is pressed.
  if ((digit || ch == '.') && state.entry.size() < kMaxEntry) {
    state.entry.push_back(ch);
    state.note.clear();
  }
  return RadioAction::None;
}

}  // namespace

RadioState StartingState(const std::optional<Tuning>& current, StationList stations,
                         std::string stationsFile) {
  RadioState state;
  if (current) {
    state.hundredths = current->hundredths;
    state.muted = current->muted;
    state.tuned = true;
  }
  state.stations = std::move(stations);
  state.stationsFile = std::move(stationsFile);
  return state;
}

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

double StateMHz(const RadioState& state) { return ToMHz(state.hundredths); }

Tuning ShownTuning(const RadioState& state) { return {state.hundredths, state.muted}; }

std::string ShownStation(const RadioState& state) {
  const Station* station = state.stations.At(state.hundredths);
  return station ? station->name : std::string();
}

}  // namespace fmremote
