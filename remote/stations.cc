// stations.cc - reading the stations file and finding stations in it.
#include "stations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "cli_args.h"
#include "dosfile.h"
#include "tuning.h"

namespace fmremote {
namespace {

// Turns the text of a stations file into a StationList ordered by frequency, and finds stations in
// it by frequency, by step or by typed name. LoadStations reads the whole file into memory and
// hands it to ParseStations, which cuts it into lines and gives each to ParseLine; the first
// faulty line ends the parse with a message and no list. Duplicates are looked for in
// ParseStations, since ParseLine judges one line by itself. Lookups return pointers into the
// list's own vector, so they last no longer than that list.
constexpr size_t kMaxFileBytes = 1 << 20;  // a stations file is a few lines; this is plenty

// Counting '\r' as a blank lets files with CRLF line ends parse: it becomes a trailing blank,
// which NormalizeBlanks drops.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Bytes above 0x7F pass through unchanged, so UTF-8 sequences survive lowering whatever the
// locale.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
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
      // The lead byte's payload bits start the code and each continuation byte adds six: C3 A9
      // gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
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
    // i + more is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text fails here before it is read.
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Overlong two-byte forms are already out because leads start at 0xC2. E0 80 80 decodes to 0
    // and fails the first test; F4 90 80 80 decodes to 0x110000 and fails the third.
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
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
  std::optional<double> mhz = ParseNumber(frequencyText);
  if (!mhz)
    return Quoted(frequencyText) +
           " is not a frequency in MHz: a line is a frequency (like 101.7), blanks, then the "
           "station's name";
  if (*mhz < kMinMHz || *mhz > kMaxMHz)
    return Quoted(frequencyText) + " MHz is outside the tuner's range, 60 to 900 MHz";
  for (char c : line.substr(end)) {
    unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && !IsBlank(c)) || byte == 0x7F)
      return "the name holds a control character (byte " + std::to_string(byte) + ")";
  }
  std::string name = NormalizeBlanks(line.substr(end));
  if (name.empty())
    return Quoted(frequencyText) + " has no station name after it (write e.g. " +
           std::string(frequencyText) + " Radio Nord)";
  if (!IsUtf8(name)) return "the name is not valid UTF-8 text";
  out.push_back({RoundToHundredths(*mhz), std::move(name), number});
  return {};
}

}  // namespace

std::string NormalizeBlanks(std::string_view text) {
  std::string out;
  // A run of blanks is only remembered here; its single space is written when a further character
  // follows, so trailing blanks leave nothing.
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
  // Next and Previous rely on this order. Stations of equal frequency keep the order they were
  // given in.
  std::stable_sort(stations_.begin(), stations_.end(),
                   [](const Station& a, const Station& b) { return a.hundredths < b.hundredths; });
}

const Station* StationList::At(int hundredths) const {
  for (const Station& station : stations_)
    if (station.hundredths == hundredths) return &station;
  return nullptr;
}

const Station* StationList::Next(std::optional<int> current) const {
  if (stations_.empty()) return nullptr;
  if (!current) return &stations_.front();
  // current need not be a station's frequency. With 8820 and 10170 listed, 9000 leads to 10170,
  // while 10170 finds nothing higher and wraps to 8820.
  for (const Station& station : stations_)
    if (station.hundredths > *current) return &station;
  return &stations_.front();
}

const Station* StationList::Previous(std::optional<int> current) const {
  if (stations_.empty()) return nullptr;
  if (!current) return &stations_.front();
  // Walking down from the highest makes the first match the nearest one below.
  for (auto it = stations_.rbegin(); it != stations_.rend(); ++it)
    if (it->hundredths < *current) return &*it;
  return &stations_.back();
}

StationsOutcome ParseStations(std::string_view text, const std::string& fileName) {
  std::vector<Station> stations;
  std::map<std::string, int> byName;  // lower-case name -> line
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.find('\0') != std::string_view::npos)
      return {std::nullopt, fileName + ":" + std::to_string(number) + ": a NUL byte"};
    std::string error = ParseLine(line, number, stations);
    // Blank and comment lines add nothing and leave an earlier station at the back; without the
    // line test its name would be reported as a duplicate of itself.
    if (error.empty() && !stations.empty() && stations.back().line == number) {
      const Station& added = stations.back();
      for (const Station& earlier : stations) {
        // The new station is the last element, so the search stops before comparing it with
        // itself.
        if (&earlier == &added) break;
        if (earlier.hundredths == added.hundredths) {
          error = FormatMHz(added.hundredths) + " is already station " + Quoted(earlier.name) +
                  " (line " + std::to_string(earlier.line) + ")";
          break;
        }
      }
      // emplace leaves an existing entry alone, so where->second is the line that used the name
      // first.
      auto [where, fresh] = byName.emplace(Lower(added.name), number);
      if (error.empty() && !fresh)
        error = "the name " + Quoted(added.name) + " is already used on line " +
                std::to_string(where->second);
    }
    if (!error.empty()) return {std::nullopt, fileName + ":" + std::to_string(number) + ": " + error};
  }
  return {StationList(std::move(stations)), {}};
}

StationsOutcome LoadStations(const std::filesystem::path& path) {
  int fd = OpenRegularFile(path.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return {StationList(), {}};
    if (errno == EINVAL || errno == EISDIR)
      return {std::nullopt, "cannot read " + path.string() + ": not a regular file"};
    return {std::nullopt, "cannot read " + path.string() + ": " + std::strerror(errno)};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      int error = errno;
      ::close(fd);
      return {std::nullopt, "cannot read " + path.string() + ": " + std::strerror(error)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Tested after each chunk, so the text overshoots the limit by at most one buffer; exactly 1
    // MiB is still accepted.
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      return {std::nullopt, path.string() + ": larger than a stations file can be (1 MiB)"};
    }
  }
  ::close(fd);
  return ParseStations(text, path.string());
}

StationLookup FindStation(const StationList& list, std::string_view typed,
                          const std::string& fileName) {
  // The same folding as the stored names get, so extra blanks or capitals in what was typed do not
  // matter.
  std::string wanted = Lower(NormalizeBlanks(typed));
  std::vector<const Station*> prefixed;
  for (const Station& station : list.All()) {
    std::string name = Lower(station.name);
    // An exact name wins at once, even over prefixes already collected: "radio" finds "Radio"
    // although "Radio Nord" also starts with it.
    if (name == wanted) return {&station, {}};
    // An empty string is a prefix of every name, so it must not match here.
    if (!wanted.empty() && name.starts_with(wanted)) prefixed.push_back(&station);
  }
  if (prefixed.size() == 1) return {prefixed[0], {}};
  if (prefixed.empty()) {
    std::string where = list.Empty() ? fileName + ", which lists no station" : fileName;
    return {nullptr, Quoted(typed) +
                         " is not a frequency in MHz (write it like 101.7), nor a station in " +
                         where + " (fmremote stations lists them)"};
  }
  std::string names;
  for (size_t i = 0; i < prefixed.size(); ++i) {
    // Three candidates read 'A', 'B' or 'C'.
    if (i > 0) names += i + 1 == prefixed.size() ? " or " : ", ";
    names += Quoted(prefixed[i]->name);
  }
  return {nullptr, Quoted(typed) + " could be " + names + ": say more of the name"};
}

}  // namespace fmremote
