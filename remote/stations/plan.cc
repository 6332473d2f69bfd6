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

PlanOutcome To(const Tuning& tuning) {
  PlanOutcome plan;
  plan.target = tuning;
  return plan;
}

PlanOutcome No(std::string error) {
  PlanOutcome plan;
  plan.error = std::move(error);
  return plan;
}

}  // namespace

PlanOutcome PlanChange(const ChangeRequest& request, const std::optional<Tuning>& current,
                       const StationList& stations, const std::string& stationsFile) {
  switch (request.change) {
    case Change::Frequency:
    {
      PlanOutcome plan = To(Tuning{lumitune::TunedHundredths(request.mhz), request.muted});
      plan.askedMHz = request.mhz;
      return plan;
    }
    case Change::Station: {
      StationLookup found = FindStation(stations, request.station, stationsFile);
      if (!found.station) return No(found.error);
      return To(Tuning{found.station->hundredths, request.muted});
    }
    case Change::Up:
    case Change::Down: {
      if (!current) return No(NothingCurrent("step from"));
      int step = request.change == Change::Up ? request.stepHundredths : -request.stepHundredths;
      double asked = ToMHz(Stepped(current->hundredths, step));
      PlanOutcome plan = To(Tuning{lumitune::TunedHundredths(asked), current->muted});
      plan.askedMHz = asked;
      return plan;
    }
    case Change::Next:
    case Change::Previous: {
      std::optional<int> from;
      if (current) from = current->hundredths;
      const Station* station =
          request.change == Change::Next ? stations.Next(from) : stations.Previous(from);
      if (!station) return No(NoStations(stationsFile));
      return To(Tuning{station->hundredths, current && current->muted});
    }
    case Change::Mute:
    case Change::Unmute:
    case Change::Toggle: {
      const char* what = request.change == Change::Mute     ? "mute"
                         : request.change == Change::Unmute ? "unmute"
                                                            : "mute or unmute";
      if (!current) return No(NothingCurrent(what));
      bool muted = request.change == Change::Mute ||
                   (request.change == Change::Toggle && !current->muted);
      return To(Tuning{current->hundredths, muted});
    }
    case Change::Play: {
      if (current) return To(Tuning{current->hundredths, false});
      const Station* first = stations.Next(std::nullopt);
      if (!first) return No(NothingCurrent("play") + ", and " + NoStations(stationsFile));
      return To(Tuning{first->hundredths, false});
    }
    case Change::StationNumber: {
      const std::vector<Station>& all = stations.All();
      if (all.empty()) return No(NoStations(stationsFile));
      if (request.number < 1 || static_cast<size_t>(request.number) > all.size())
        return No("no station " + std::to_string(request.number) + ": " + stationsFile +
                  " lists " + std::to_string(all.size()));
      return To(Tuning{all[request.number - 1].hundredths, current && current->muted});
    }
  }
  return No("unknown change");
}

std::optional<ChangeRequest> RequestFor(const Options& options) {
  ChangeRequest request;
  switch (options.command) {
    case Command::Tune:
      if (options.station.empty()) {
        request.change = Change::Frequency;
        request.mhz = options.mhz;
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
  request.stepHundredths = options.stepHundredths;
  return request;
}

std::string DescribeWithStation(const Tuning& tuning, const StationList& stations) {
  std::string text = DescribeTuning(tuning);
  if (const Station* station = stations.At(tuning.hundredths)) text += " (" + station->name + ")";
  return text;
}

std::string DescribePlan(const PlanOutcome& plan, const StationList& stations) {
  std::string text = DescribeWithStation(*plan.target, stations);
  if (plan.askedMHz && !IsStep(*plan.askedMHz, plan.target->hundredths))
    text += " (asked for " + FormatAsked(*plan.askedMHz) + ")";
  return text;
}

std::string StatusLine(bool onLine, const std::optional<Tuning>& current,
                       const StationList& stations) {
  if (!current) return std::string(onLine ? "on-line" : "off-line") + ": nothing tuned yet";
  if (onLine) return "on-line: " + DescribeWithStation(*current, stations);
  // Nothing answers, so nothing is current: only what was tuned last can be told.
  return "off-line; last tuned by fmremote: " + DescribeWithStation(*current, stations);
}

}  // namespace fmremote
