// radio.h - what the interactive radio knows and how each key changes it.
//
// The frequency is held in whole hundredths of a MHz so that repeated 0.05 MHz steps never drift.
#pragma once

#include <optional>
#include <string>

#include "cli_args.h"
#include "keys.h"
#include "stations.h"
#include "tuning.h"

namespace fmremote {

inline constexpr int kFineStep = kDefaultStepHundredths;  // 0.05 MHz, as fmremote up
inline constexpr int kCoarseStep = 100; // 1 MHz
inline constexpr size_t kMaxEntry = 8;  // "900.00" and a little slack

struct RadioState {
  int hundredths = 10000;  // shown frequency; 100.00 MHz until the user tunes
  bool muted = false;
  bool tuned = false;      // the shown tuning was sent, now or in an earlier run
  std::string entry;       // digits typed so far, not yet confirmed with Enter
  std::string note;        // a one-line remark, such as why an entry was refused
  std::string reception;   // what the host says its tuner receives: signal, stereo, RDS
  StationList stations;    // for n and p, and the names on screen
  std::string stationsFile;
};

// Starts from the state file's tuning, when there is one.
RadioState StartingState(const std::optional<Tuning>& current, StationList stations,
                         std::string stationsFile);

enum class RadioAction {
  None,  // nothing to send (maybe the screen changed)
  Tune,  // send the shown frequency and mute state
  Quit,
};

RadioAction ApplyKey(RadioState& state, const KeyEvent& key);

double StateMHz(const RadioState& state);
Tuning ShownTuning(const RadioState& state);
// The name of the station on the shown frequency, or empty.
std::string ShownStation(const RadioState& state);

}  // namespace fmremote
