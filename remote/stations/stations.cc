// stations.cc - reading the stations file and finding stations in it.
#include "stations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_args.h"
#include "lumitune.h"
#include "regular_file.h"
#include "station_index.h"
#include "tuning.h"

namespace fmremote {
namespace {

constexpr size_t kMaxFileBytes = 1 << 20;  // a stations file is a few lines; this is plenty
// A file with many bad lines is likely no stations file at all: a few are named, the rest counted.
constexpr size_t kNamedBadLines = 5;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

// Whether text is `lower` (lower case), ASCII case ignored.
bool IsWord(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (LowerAscii(text[i]) != lower[i]) return false;
  return true;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF. D-Bus refuses any other string, and terminals show it as junk.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    unsigned int code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

// What is wrong with the bytes of a name beyond ASCII, or empty.
std::string NonAsciiError(std::string_view name) {
  if (!IsUtf8(name)) return "the name is not valid UTF-8 text";
  // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8; U+009B starts a terminal's CSI.
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    unsigned char next = static_cast<unsigned char>(name[i + 1]);
    if (static_cast<unsigned char>(name[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", next);
      return std::string("the name holds a control character (") + code + ")";
    }
  }
  return {};
}

// A name's text with its blanks at either end taken off, and what one pass over it found.
struct NameText {
  std::string_view text;
  std::string error;           // the first control character, or empty
  bool plainBlanks = true;     // no tab, no CR, no two blanks running: no normalising needed
  bool ascii = true;
};

NameText ScanName(std::string_view rest) {
  size_t start = 0;
  while (start < rest.size() && IsBlank(rest[start])) ++start;
  size_t end = rest.size();
  while (end > start && IsBlank(rest[end - 1])) --end;
  NameText name{rest.substr(start, end - start), {}};
  char previous = 0;
  for (char c : name.text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && !IsBlank(c)) || byte == 0x7F) {
      name.error = "the name holds a control character (byte " + std::to_string(byte) + ")";
      return name;
    }
    name.ascii &= byte < 0x80;
    name.plainBlanks &= c != '\t' && c != '\r' && !(c == ' ' && previous == ' ');
    previous = c;
  }
  return name;
}

// Whether the word after the frequency is the unit, "MHz" in any case.
bool UnitFollows(std::string_view rest) {
  size_t word = 0;
  while (word < rest.size() && IsBlank(rest[word])) ++word;
  return word > 0 && rest.size() - word >= 3 && IsWord(rest.substr(word, 3), "mhz") &&
         (rest.size() == word + 3 || IsBlank(rest[word + 3]));
}

// What is wrong with one line, or empty; a station is added to out when the line holds one.
std::string ParseLine(std::string_view line, int number, std::vector<Station>& out) {
  if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  line = line.substr(start);
  if (line.empty()) return {};
  size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  std::string_view frequencyText = line.substr(0, end);
  std::string_view rest = line.substr(end);
  // A unit after the number, joined to it or not: "88.2 MHz France Inter", "88.2MHz France Inter".
  if (frequencyText.size() > 3 && IsWord(frequencyText.substr(frequencyText.size() - 3), "mhz")) {
    frequencyText.remove_suffix(3);
  } else if (UnitFollows(rest)) {
    size_t unit = rest.find_first_not_of(" \t\r");
    rest = rest.substr(unit + 3);
  }
  std::optional<double> mhz = ParseNumber(frequencyText);
  if (!mhz)
    return Quoted(frequencyText) +
           " is not a frequency in MHz: a line is a frequency (like 101.7), blanks, then the "
           "station's name";
  if (*mhz < kMinMHz || *mhz > kMaxMHz)
    return Quoted(frequencyText) + " MHz is outside the tuner's range, 60 to 900 MHz";
  NameText scan = ScanName(rest);
  if (!scan.error.empty()) return scan.error;
  std::string name = scan.plainBlanks ? std::string(scan.text) : NormalizeBlanks(scan.text);
  if (name.empty())
    return Quoted(frequencyText) + " has no station name after it (write e.g. " +
           std::string(frequencyText) + " Radio Nord)";
  if (!scan.ascii)
    if (std::string error = NonAsciiError(name); !error.empty()) return error;
  out.push_back({lumitune::TunedHundredths(*mhz), std::move(name), number});
  return {};
}

// Edits (a character put in, left out or changed) from one text to the other, by byte.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Where each word of a name (lower case, blanks normalised) starts.
std::vector<size_t> WordStarts(const std::string& name) {
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i - 1] == ' ') starts.push_back(i);
  return starts;
}

size_t WordCount(const std::string& text) { return WordStarts(text).size(); }

// How far what was typed is from a name: the fewest edits to the whole name, or to any run of
// as many of its words as were typed ("franse" is one edit from "france" in "France Inter").
size_t NameDistance(const std::string& wanted, const std::string& name) {
  size_t best = Distance(wanted, name);
  std::vector<size_t> starts = WordStarts(name);
  size_t words = WordCount(wanted);
  for (size_t first = 0; first < starts.size(); ++first) {
    size_t last = first + words;
    size_t end = last < starts.size() ? starts[last] - 1 : name.size();
    best = std::min(best, Distance(wanted, name.substr(starts[first], end - starts[first])));
  }
  return best;
}

// Up to three names a few edits from what was typed (lower case, blanks normalised), nearest
// first: "'Radio Nord' or 'Radio Sud'"; empty when none is near.
std::string NearestNames(const StationList& list, const std::string& wanted) {
  constexpr size_t kShown = 3;
  size_t near = wanted.size() / 3 + 1;
  std::vector<std::pair<size_t, const Station*>> found;
  for (const Station& station : list.All()) {
    size_t distance = NameDistance(wanted, Lower(station.name));
    if (distance <= near) found.push_back({distance, &station});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (found.size() > kShown) found.resize(kShown);
  std::string names;
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0) names += i + 1 == found.size() ? " or " : ", ";
    names += Quoted(found[i].second->name);
  }
  return names;
}

// How well what was typed fits a name: the whole name, its start, the start of a later word.
enum class Fit { None, LaterWord, Start, Whole };

Fit FitOf(const std::string& wanted, const std::string& name) {
  if (name == wanted) return Fit::Whole;
  if (wanted.empty()) return Fit::None;
  if (name.starts_with(wanted)) return Fit::Start;
  for (size_t start : WordStarts(name))
    if (name.compare(start, wanted.size(), wanted) == 0) return Fit::LaterWord;
  return Fit::None;
}

// What is wrong with the last station of `stations` beside the ones kept before it, or empty,
// when it is then kept too.
std::string Admit(StationIndex& index, const std::vector<Station>& stations) {
  const Station& station = stations.back();
  StationIndex::Clash clash = index.AddUnlessClash(stations);
  if (clash.frequency >= 0) {
    const Station& kept = stations[static_cast<size_t>(clash.frequency)];
    return FormatMHz(station.hundredths) + " is already station " + Quoted(kept.name) +
           " (line " + std::to_string(kept.line) + ")";
  }
  if (clash.name >= 0) {
    return "the name " + Quoted(station.name) + " is already used on line " +
           std::to_string(stations[static_cast<size_t>(clash.name)].line);
  }
  return {};
}

}  // namespace

std::string NormalizeBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

StationList::StationList(std::vector<Station> stations) : stations_(std::move(stations)) {
  auto byFrequency = [](const Station& a, const Station& b) { return a.hundredths < b.hundredths; };
  if (std::is_sorted(stations_.begin(), stations_.end(), byFrequency)) return;  // as files are, mostly
  std::stable_sort(stations_.begin(), stations_.end(), byFrequency);
}

const Station* StationList::At(int hundredths) const {
  for (const Station& station : stations_)
    if (station.hundredths == hundredths) return &station;
  return nullptr;
}

const Station* StationList::Next(std::optional<int> current) const {
  if (stations_.empty()) return nullptr;
  if (!current) return &stations_.front();
  for (const Station& station : stations_)
    if (station.hundredths > *current) return &station;
  return &stations_.front();
}

const Station* StationList::Previous(std::optional<int> current) const {
  if (stations_.empty()) return nullptr;
  if (!current) return &stations_.front();
  for (auto it = stations_.rbegin(); it != stations_.rend(); ++it)
    if (it->hundredths < *current) return &*it;
  return &stations_.back();
}

StationsOutcome ParseStations(std::string_view text, const std::string& fileName) {
  // Room for a line of every 16 bytes, without counting them first: beyond it the list and the
  // index grow.
  const size_t expected = text.size() / 16 + 1;
  std::vector<Station> stations;
  stations.reserve(expected);
  StationIndex index(expected);
  std::vector<std::string> badLines;  // the first few
  int unnamed = 0;
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    std::string error = line.find('\0') != std::string_view::npos
                            ? "a NUL byte"
                            : ParseLine(line, number, stations);
    bool added = error.empty() && !stations.empty() && stations.back().line == number;
    if (added) {
      error = Admit(index, stations);
      if (!error.empty()) stations.pop_back();  // the line is bad: its station is not one
    }
    if (error.empty()) continue;
    if (badLines.size() == kNamedBadLines)
      ++unnamed;
    else
      badLines.push_back(fileName + ":" + std::to_string(number) + ": " + error);
  }
  StationList good(std::move(stations));
  if (!badLines.empty()) {
    std::string errors;
    for (const std::string& bad : badLines) errors += (errors.empty() ? "" : "\n") + bad;
    std::string more;
    if (unnamed > 0)
      more = fileName + ": " + std::to_string(unnamed) + " more bad line" + (unnamed > 1 ? "s" : "");
    if (!more.empty()) errors += "\n" + more;
    return {std::nullopt, errors, std::move(good), std::move(badLines), more};
  }
  return {std::move(good), {}, {}};
}

StationsOutcome LoadStations(const std::filesystem::path& path) {
  int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return {StationList(), {}, {}};
    if (errno == EINVAL || errno == EISDIR)
      return {std::nullopt, "cannot read " + path.string() + ": not a regular file", {}};
    return {std::nullopt, "cannot read " + path.string() + ": " + std::strerror(errno), {}};
  }
  std::string text;
  if (struct stat info{}; ::fstat(fd, &info) == 0 && info.st_size > 0)
    text.reserve(std::min(static_cast<size_t>(info.st_size), kMaxFileBytes) + 1);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return {std::nullopt, "cannot read " + path.string() + ": " + std::strerror(error), {}};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      return {std::nullopt, path.string() + ": larger than a stations file can be (1 MiB)", {}};
    }
  }
  ::close(fd);
  return ParseStations(text, path.string());
}

StationLookup FindStation(const StationList& list, std::string_view typed,
                          const std::string& fileName) {
  std::string wanted = Lower(NormalizeBlanks(typed));
  // The stations that fit best; a whole name always wins over the longer ones it starts.
  Fit best = Fit::None;
  std::vector<const Station*> fitting;
  for (const Station& station : list.All()) {
    Fit fit = FitOf(wanted, Lower(station.name));
    if (fit == Fit::None || fit < best) continue;
    if (fit > best) fitting.clear();
    best = fit;
    fitting.push_back(&station);
  }
  if (fitting.size() == 1) return {fitting[0], {}};
  if (fitting.empty()) {
    std::string where = list.Empty() ? fileName + ", which lists no station" : fileName;
    std::string nearest = NearestNames(list, wanted);
    return {nullptr, Quoted(typed) +
                         " is not a frequency in MHz (write it like 101.7), nor a station in " +
                         where + (nearest.empty() ? " (fmremote stations lists them)"
                                                  : "; the nearest: " + nearest)};
  }
  std::string names;
  for (size_t i = 0; i < fitting.size(); ++i) {
    if (i > 0) names += i + 1 == fitting.size() ? " or " : ", ";
    names += Quoted(fitting[i]->name);
  }
  return {nullptr, Quoted(typed) + " could be " + names + ": say more of the name"};
}

}  // namespace fmremote
