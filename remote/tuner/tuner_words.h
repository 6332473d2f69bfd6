// tuner_words.h - the host's record of its tuner, in the words every remote says it in.
#pragma once

#include <optional>
#include <string>

#include "stations.h"
#include "tuner_state.h"
#include "tuning.h"

namespace fmremote {

// What the tuner has, as the remote holds a tuning; empty when the record names no frequency.
std::optional<Tuning> TunerTuning(const TunerState& state);
// The station's name: the RDS programme service name, blanks around it dropped, else the
// stations file's name for the frequency; empty when neither has one.
std::string TunerStationName(const TunerState& state, const StationList& stations);
// "95.00 MHz unmuted (Radio Sud), signal 100%, stereo, \" 95000.0\" (Info) — Radio Text";
// only what the record says. The stations file names the frequency when RDS gives no name.
std::string DescribeTuner(const TunerState& state, const StationList& stations);
// What the tuner receives there: "signal 100%, stereo, \" 95000.0\" (Info) — Radio Text";
// empty when the record says none of it.
std::string DescribeReception(const TunerState& state);
// "200.00 MHz is outside the radio's range, 0.520 to 108.000 MHz".
std::string DescribeRefusal(const TunerRefusal& refusal);
// Whether the record says the last tuning, of the step at hundredths, was refused.
bool RefusedAt(const TunerState& state, int hundredths);

}  // namespace fmremote
