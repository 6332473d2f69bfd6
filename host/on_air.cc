/*
 * Turns the text of a band file into a list of stations and answers what a tuner hears at a
 * frequency. Load reads the file and hands its text to Parse, which cuts it into lines and has
 * ParseStation fill one Station from each. The first bad line ends the parse with no band at all,
 * so an OnAir never holds half a file. Receive looks its frequency up through At and writes the
 * result into the caller's TunerState.
 */
#include "on_air.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vhost {
namespace {

constexpr int64_t kHalfStepKhz = 25;  // half the tuner's 50 kHz grid

// '\r' counts as a blank, so a file with CRLF line ends parses the same; an all-blank input gives
// an empty view.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The next blank-separated word of `rest`, which loses it.
std::string_view Word(std::string_view& rest) {
  rest = Trim(rest);
  // With no blank left, find_first_of gives npos and min turns it into the length, so the last
  // word is taken whole and an empty `rest` yields an empty word.
  const auto end = std::min(rest.find_first_of(" \t"), rest.size());
  std::string_view word = rest.substr(0, end);
  rest = rest.substr(end);
  return word;
}

std::optional<int64_t> ParseMhz(std::string_view word) {
  const std::string text(word);
  char* end = nullptr;
  errno = 0;
  const double mhz = std::strtod(text.c_str(), &end);
  // strtod also takes hex, exponents, "inf" and "nan"; the letter list refuses those, and the *end
  // test refuses a tail as in "95.5MHz".
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(mhz) || mhz <= 0 ||
      mhz > 10000 || text.find_first_of("xXpPeEnN") != std::string::npos)
    return std::nullopt;
  // Rounded, not cut, since a decimal such as 95.55 has no exact double and its product may fall
  // just under 95550.
  return std::llround(mhz * 1000);
}

std::optional<unsigned> ParsePercent(std::string_view word) {
  // At most three digits, so stoul can neither throw nor overflow; "101" gets this far and fails
  // the range test below.
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != word.npos)
    return std::nullopt;
  const unsigned value = static_cast<unsigned>(std::stoul(std::string(word)));
  return value <= 100 ? std::optional<unsigned>(value) : std::nullopt;
}

// One line without its comment, not blank; "" when it is good, else why not.
std::string ParseStation(std::string_view line, Station& station) {
  std::string_view rest = line;
  const std::string_view mhz = Word(rest), signal = Word(rest);
  const auto khz = ParseMhz(mhz);
  if (!khz) return "'" + std::string(mhz) + "' is not a frequency in MHz such as 95.50";
  if (signal.empty()) return "no signal after the frequency (a percentage, 0 to 100)";
  const auto percent = ParsePercent(signal);
  if (!percent) return "'" + std::string(signal) + "' is not a signal in percent (0 to 100)";
  station.khz = *khz;
  station.signal = *percent;
  std::string_view after = rest;
  // Read from a copy: in "95.50 80 INTER" the third word is no mode, so `rest` still holds it for
  // the name.
  const std::string_view mode = Word(after);
  if (mode == "stereo" || mode == "mono") {
    station.stereo = mode == "stereo";
    rest = after;
  }
  rest = Trim(rest);
  // Only the first '|' splits; later ones stay in the text.
  const auto bar = rest.find('|');
  station.name = std::string(Trim(rest.substr(0, bar)));
  if (bar != std::string_view::npos) station.text = std::string(Trim(rest.substr(bar + 1)));
  if (station.name.empty() && !station.text.empty()) return "a text with no station name before '|'";
  return {};
}

}  // namespace

std::optional<OnAir> OnAir::Parse(std::string_view text, const std::string& fileName,
                                  std::string& error) {
  OnAir band;
  size_t number = 0;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack its '\n'; then end + 1 lies past the text, which remove_prefix must
    // not be given.
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    Station station;
    std::string why = ParseStation(line, station);
    // Stations 25 kHz apart or less are refused: 95.50 and 95.52 clash, 95.50 and 95.55 do not. An
    // earlier error in `why` is kept.
    for (const Station& other : band.stations_)
      if (why.empty() && std::llabs(other.khz - station.khz) <= kHalfStepKhz)
        why = "a second station at " + MhzText(station.khz) + " MHz";
    if (!why.empty()) {
      error = fileName + ":" + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    band.stations_.push_back(std::move(station));
  }
  return band;
}

std::optional<OnAir> OnAir::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the band " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path, error);
}

const Station* OnAir::At(int64_t khz) const {
  // The strict '<' lets the first listed station win a tie: with 95500 and 95530, 95515 gives
  // 95500. The pointer leads into stations_, so it must not outlive the band.
  const Station* nearest = nullptr;
  for (const Station& s : stations_)
    if (std::llabs(s.khz - khz) <= kHalfStepKhz &&
        (!nearest || std::llabs(s.khz - khz) < std::llabs(nearest->khz - khz)))
      nearest = &s;
  return nearest;
}

void OnAir::Receive(int64_t khz, TunerState& state) const {
  const Station* station = At(khz);
  state.signal = station ? station->signal : 0;
  state.stereo = station && station->stereo;
  // Cleared first, so the name and text of the station heard before don't linger on an empty or
  // silent frequency.
  state.rds = {};
  if (!station || station->signal == 0) return;
  state.rds.ps = station->name;
  state.rds.rt = station->text;
}

}  // namespace vhost
