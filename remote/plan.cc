// plan.cc - the tuning each request asks for.
#include "plan.h"

namespace fmremote {
namespace {

std::string NothingCurrent(const char* toDo) {
  return std::string("nothing tuned yet to ") + toDo +
         ": tune a frequency or a station first (fmremote knows only its own tunings)";
}

std::string NoStations(const std::string& stationsFile) {
  return "no stations to go to: list them in " + stationsFile +
         ", one a line, like: 101.7 Radio Nord";
}

}  // namespace

// Works out the tuning without sending or storing anything. The outcome has either a tuning or the
// text that says why there is none. Frequency and Station take the muting from the request; steps
// and station moves carry over the current one.
PlanOutcome PlanChange(const ChangeRequest& request, const std::optional<Tuning>& current,
                       const StationList& stations, const std::string& stationsFile) {
  switch (request.change) {
    case Change::Frequency:
      return {Tuning{ClampHundredths(request.hundredths), request.muted}, {}};
    case Change::Station: {
      StationLookup found = FindStation(stations, request.station, stationsFile);
      if (!found.station) return {std::nullopt, found.error};
      return {Tuning{found.station->hundredths, request.muted}, {}};
    }
    case Change::Up:
    case Change::Down: {
      if (!current) return {std::nullopt, NothingCurrent("step from")};
      // Only the sign differs between the two: from 10170 with a step of 10, Up asks for 10180 and
      // Down for 10160, before the clamp.
      long long step = request.change == Change::Up ? request.stepHundredths : -request.stepHundredths;
      return {Tuning{ClampHundredths(current->hundredths + step), current->muted}, {}};
    }
    case Change::Next:
    case Change::Previous: {
      // Left empty when nothing is tuned, so that Next and Previous work without a current tuning,
      // unlike Up and Down.
      std::optional<int> from;
      if (current) from = current->hundredths;
      const Station* station =
          request.change == Change::Next ? stations.Next(from) : stations.Previous(from);
      if (!station) return {std::nullopt, NoStations(stationsFile)};
      // With nothing current there is no muting to carry over, and the station is tuned unmuted.
      return {Tuning{station->hundredths, current && current->muted}, {}};
    }
    case Change::Mute:
    case Change::Unmute:
    case Change::Toggle: {
      const char* what = request.change == Change::Mute     ? "mute"
                         : request.change == Change::Unmute ? "unmute"
                                                            : "mute or unmute";
      if (!current) return {std::nullopt, NothingCurrent(what)};
      // Unmute matches neither half and gives false; Toggle gives the opposite of the current
      // muting. The frequency is sent along unchanged, since a tuning always holds both.
      bool muted = request.change == Change::Mute ||
                   (request.change == Change::Toggle && !current->muted);
      return {Tuning{current->hundredths, muted}, {}};
    }
    case Change::Play: {
      // Play always ends unmuted: on the current frequency if there is one, otherwise on the
      // station the list gives for no starting point. It fails only when both are lacking, and the
      // error then names both remedies.
      if (current) return {Tuning{current->hundredths, false}, {}};
      const Station* first = stations.Next(std::nullopt);
      if (!first) return {std::nullopt, NothingCurrent("play") + ", and " + NoStations(stationsFile)};
      return {Tuning{first->hundredths, false}, {}};
    }
    case Change::StationNumber: {
      const std::vector<Station>& all = stations.All();
      if (all.empty()) return {std::nullopt, NoStations(stationsFile)};
      // Numbers count from 1. The test for less than 1 comes first, so a negative number is never
      // cast to a huge size_t. With three stations, 3 picks index 2, while 0 and 4 are refused.
      if (request.number < 1 || static_cast<size_t>(request.number) > all.size())
        return {std::nullopt, "no station " + std::to_string(request.number) + ": " +
                                  stationsFile + " lists " + std::to_string(all.size())};
      return {Tuning{all[request.number - 1].hundredths, current && current->muted}, {}};
    }
  }
  return {std::nullopt, "unknown change"};
}

// Translates the command line for PlanChange. Commands that ask for no tuning give nullopt; Play,
// Toggle and StationNumber are never made here.
std::optional<ChangeRequest> RequestFor(const Options& options) {
  ChangeRequest request;
  switch (options.command) {
    case Command::Tune:
      // A station name takes precedence: mhz is read only when there is none.
      if (options.station.empty()) {
        request.change = Change::Frequency;
        request.hundredths = RoundToHundredths(options.mhz);
      } else {
        request.change = Change::Station;
        request.station = options.station;
      }
      request.muted = options.muted;
      return request;
    case Command::Up: request.change = Change::Up; break;
    case Command::Down: request.change = Change::Down; break;
    case Command::Next: request.change = Change::Next; break;
    case Command::Previous: request.change = Change::Previous; break;
    case Command::Mute: request.change = Change::Mute; break;
    case Command::Unmute: request.change = Change::Unmute; break;
    default: return std::nullopt;
  }
  // Set for every command but Tune, though PlanChange reads it only for Up and Down.
  request.stepHundredths = options.stepHundredths;
  return request;
}

std::string DescribeWithStation(const Tuning& tuning, const StationList& stations) {
  std::string text = DescribeTuning(tuning);
  // The name is added only if the list has a station at this frequency.
  if (const Station* station = stations.At(tuning.hundredths)) text += " (" + station->name + ")";
  return text;
}

std::string StatusLine(bool onLine, const std::optional<Tuning>& current,
                       const StationList& stations) {
  return std::string(onLine ? "on-line: " : "off-line: ") +
         (current ? DescribeWithStation(*current, stations) : "nothing tuned yet");
}

}  // namespace fmremote
