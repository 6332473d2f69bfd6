// stations_save.cc - the stations a scan found, merged into the stations file.
#include "stations_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "regular_file.h"
#include "state_file.h"
#include "unique_fd.h"

namespace fmremote {
namespace {

constexpr std::string_view kSaveTempPrefix = ".stations-";
constexpr size_t kMaxStationsBytes = 16 << 20;

// Only ASCII letters are folded, whatever the locale; the bytes of a UTF-8 character pass through
// unchanged, so names that differ in the case of an accented letter count as different.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return lower;
}

std::string Line(int hundredths, const std::string& name) {
  char mhz[16];
  std::snprintf(mhz, sizeof mhz, "%.2f", hundredths / 100.0);
  return std::string(mhz) + "  " + name + "\n";
}

// Whether the stations file reads the line back as this very station.
bool HoldsAsIs(int hundredths, const std::string& name) {
  // A round trip through the file's own parser: the name is usable only if its line gives back
  // exactly one station with the same frequency and name, so one the parser would reject or alter
  // is passed over.
  StationsOutcome parsed = ParseStations(Line(hundredths, name), "found");
  return parsed.list && parsed.list->All().size() == 1 &&
         parsed.list->All()[0].hundredths == hundredths && parsed.list->All()[0].name == name;
}

std::string NameFor(const FoundStation& station, const std::unordered_set<std::string>& taken) {
  char mhz[16];
  std::snprintf(mhz, sizeof mhz, "%.2f", station.hundredths / 100.0);
  std::string ps = NormalizeBlanks(station.ps);
  // In order of preference: a station at 10170 that sends "NORD" becomes "NORD", else "NORD
  // 101.70", else "FM 101.70"; with a blank service name only the last is tried.
  std::vector<std::string> candidates;
  if (!ps.empty()) candidates = {ps, ps + " " + mhz};
  candidates.push_back(std::string("FM ") + mhz);
  for (const std::string& name : candidates) {
    if (!taken.contains(Lower(name)) && HoldsAsIs(station.hundredths, name)) return name;
  }
  return std::string("FM ") + mhz + " (" + std::to_string(taken.size()) + ")";
}

bool ReadWhole(const std::filesystem::path& path, std::string* text, std::string* error) {
  base::UniqueFd fd(OpenRegularFile(path.c_str(), O_RDONLY, 0));
  if (!fd) {
    // A file that does not exist yet reads as empty text, so the first save can create it.
    if (errno == ENOENT) return true;
    *error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path.string() + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > kMaxStationsBytes) {
      *error = path.string() + " is too large to be a stations file";
      return false;
    }
  }
}

}  // namespace

std::string MergedStationsText(std::string_view text, const StationList& list,
                               const std::vector<FoundStation>& found, int* added) {
  std::unordered_set<std::string> taken;
  std::unordered_set<int> had;
  for (const Station& station : list.All()) {
    taken.insert(Lower(station.name));
    had.insert(station.hundredths);
  }
  std::string lines;
  *added = 0;
  for (const FoundStation& station : found) {
    // The insert fails for a frequency the file has and for one already added from `found`, so the
    // first of two equal finds wins.
    if (!had.insert(station.hundredths).second) continue;
    std::string name = NameFor(station, taken);
    // A later find that sends the same name sees it as taken and falls to its next candidate.
    taken.insert(Lower(name));
    lines += Line(station.hundredths, name);
    ++*added;
  }
  std::string merged(text);
  if (lines.empty()) return merged;
  // A last line without its newline would otherwise run into the comment added below.
  if (!merged.empty() && merged.back() != '\n') merged += '\n';
  return merged + "# found by fmremote scan\n" + lines;
}

bool SaveFoundStations(const std::filesystem::path& given, const StationList& list,
                       const std::vector<FoundStation>& found, int* added, std::string* error) {
  std::error_code ec;
  struct stat link{};
  bool linked = ::lstat(given.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  // A rename over a symbolic link would replace the link itself, so the target is resolved first;
  // a link that points nowhere fails here, as canonical needs an existing target.
  std::filesystem::path path = linked ? std::filesystem::canonical(given, ec) : given;
  if (ec) {
    *error = "cannot follow " + given.string() + ": " + ec.message();
    return false;
  }
  std::string text;
  if (!ReadWhole(path, &text, error)) return false;
  std::string merged = MergedStationsText(text, list, found, added);
  if (*added == 0) return true;
  struct stat info{};
  // The temporary file takes the old one's place, so it must carry the old permission bits; a new
  // file gets 0644.
  mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  std::string temporary = WriteTemporaryFile(path, merged, kSaveTempPrefix, mode, error);
  return !temporary.empty() && PutStateInPlace(temporary, path, error);
}

}  // namespace fmremote
