// stations.h - the stations file: one station a line, its frequency in MHz, blanks, its name.
//
//   # my stations
//   88.2   France Inter
//   101.7  Radio Nord     # the local one
//
// `#` starts a comment, which runs to the end of the line; blank lines and comment lines are
// skipped. Runs of blanks inside a name count as one space, and names are matched without
// regard to the case of ASCII letters. The list is kept in order of frequency, whatever the
// order of the file: that is the order `next` and `prev` step through and `stations` prints.
// A line of any other form stops the commands that need the stations (the file's name, the
// line's number and what is wrong are all in the message); the others warn and go on with the
// stations of the other lines. A unit after the frequency ("88.2 MHz France Inter") is no part
// of the name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fmremote {

struct Station {
  int hundredths = 0;
  std::string name;
  int line = 0;  // where it is in the file
};

class StationList {
 public:
  StationList() = default;
  explicit StationList(std::vector<Station> stations);  // sorts them by frequency

  const std::vector<Station>& All() const { return stations_; }
  bool Empty() const { return stations_.empty(); }
  // The station on exactly this frequency, or null.
  const Station* At(int hundredths) const;
  // The first station above current, wrapping to the lowest; the lowest when nothing is
  // current. Null only for an empty list.
  const Station* Next(std::optional<int> current) const;
  // The last station below current, wrapping to the highest; the lowest when nothing is
  // current. Null only for an empty list.
  const Station* Previous(std::optional<int> current) const;

 private:
  std::vector<Station> stations_;
};

struct StationsOutcome {
  std::optional<StationList> list;  // empty: see error
  // Why there is no list: "FILE:LINE: what is wrong", a line for each of the first five bad
  // lines, then moreBadLines when there are more.
  std::string error;
  StationList good;  // with a bad line: the stations of the other lines
  std::vector<std::string> badLines = {};  // the first five, "FILE:LINE: what is wrong"
  std::string moreBadLines = {};           // "FILE: N more bad lines", or empty
};

// fileName only goes into the messages.
StationsOutcome ParseStations(std::string_view text, const std::string& fileName);
// A missing file is an empty list; one that cannot be read is an error.
StationsOutcome LoadStations(const std::filesystem::path& path);

// Finding a station by what the user typed (ASCII case ignored): an exact name, else the one
// name that starts with it, else the one with a word that starts with it ("nord" for "Radio
// Nord", "inter" for "France Inter"). None found: the names a few edits away, by the whole name
// or by its words ("franse": 'France Inter'), are suggested.
struct StationLookup {
  const Station* station = nullptr;  // null: see error
  std::string error;
};
StationLookup FindStation(const StationList& list, std::string_view typed,
                          const std::string& fileName);

// Runs of blanks (spaces, tabs) as one space, none at either end.
std::string NormalizeBlanks(std::string_view text);

}  // namespace fmremote
