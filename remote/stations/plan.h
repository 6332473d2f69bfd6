// plan.h - from a request (a command, a key, an MPRIS call) and the current tuning to the tuning
// to send. Pure: no pipe, no files.
#pragma once

#include <optional>
#include <string>

#include "cli_args.h"
#include "stations.h"
#include "tuning.h"

namespace fmremote {

enum class Change {
  Frequency,  // hundredths, muted
  Station,    // station (as typed), muted
  Up,         // stepHundredths; keeps the mute
  Down,
  Next,       // keeps the mute
  Previous,
  Mute,
  Unmute,
  Toggle,     // mute or unmute, whichever it is not
  Play,       // unmute; with nothing current, the first station
  StationNumber,  // number: the station's place in the list, from 1; keeps the mute
};

struct ChangeRequest {
  Change change = Change::Frequency;
  double mhz = 0.0;  // Frequency: as typed
  bool muted = false;
  std::string station;
  int number = 0;
  int stepHundredths = kDefaultStepHundredths;
};

struct PlanOutcome {
  std::optional<Tuning> target;  // the step the tuner takes; empty: see error
  std::string error;
  std::optional<double> askedMHz;  // a typed figure, which goes out as typed
  // What goes into the record.
  double RecordMHz() const { return askedMHz ? *askedMHz : ToMHz(target->hundredths); }
};

PlanOutcome PlanChange(const ChangeRequest& request, const std::optional<Tuning>& current,
                       const StationList& stations, const std::string& stationsFile);

// The request of a command that tunes; empty for the others.
std::optional<ChangeRequest> RequestFor(const Options& options);

// "101.70 MHz unmuted (Radio Nord)", or without the name when no station is on the frequency.
std::string DescribeWithStation(const Tuning& tuning, const StationList& stations);
// The same, with the figure typed beside it when the tuner took another step: "101.70 MHz
// unmuted (asked for 101.74 MHz)".
std::string DescribePlan(const PlanOutcome& plan, const StationList& stations);

// fmremote status's line: "on-line: 101.70 MHz unmuted (Radio Nord)", "off-line: nothing tuned
// yet", "off-line; last tuned by fmremote: 101.70 MHz unmuted (Radio Nord)".
std::string StatusLine(bool onLine, const std::optional<Tuning>& current,
                       const StationList& stations);

}  // namespace fmremote
