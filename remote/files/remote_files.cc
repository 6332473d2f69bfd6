// remote_files.cc - the stations file and the state file, read together.
#include "remote_files.h"

#include <algorithm>

namespace fmremote {

// Gathers what a command needs from disk: the paths, then the stations, then the last tuning.
// LoadRemoteFiles keeps reasons and warnings as plain text, and LoadRemoteFilesSaying turns them
// into prefixed lines through EachLine.
std::string EachLine(const std::string& text, const std::string& before) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    // Without a further line feed find gives npos, and min cuts that to the end of the text. So
    // "a\nb" and "a\nb\n" both give two lines.
    size_t end = std::min(text.find('\n', start), text.size());
    out += before + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

bool LoadRemoteFiles(RemoteFiles* files, std::string* error, std::string* warning,
                     bool needStations) {
  std::optional<RemotePaths> paths = FindRemotePaths(error);
  if (!paths) return false;
  files->paths = *paths;
  StationsOutcome stations = LoadStations(paths->stations);
  std::string stationsWarning;
  if (stations.list) {
    files->stations = std::move(*stations.list);
  } else if (needStations) {
    *error = stations.error;
    return false;
  } else {
    files->stations = std::move(stations.good);
    for (const std::string& bad : stations.badLines)
      stationsWarning += (stationsWarning.empty() ? "warning: " : "\nwarning: ") + bad +
                         " (that line is left out)";
    if (!stations.moreBadLines.empty())
      stationsWarning += "\nwarning: " + stations.moreBadLines + " (left out too)";
  }
  StateOutcome state = ReadState(paths->state);
  // A state file that cannot be used does not fail the load: current stays empty and the reason
  // becomes a warning.
  files->current = state.tuning;
  *warning = stationsWarning;
  if (!state.warning.empty()) *warning += (warning->empty() ? "" : "\n") + state.warning;
  return true;
}

bool LoadRemoteFilesSaying(RemoteFiles* files, std::string* said, const char* who,
                           std::string* warning, bool needStations) {
  std::string error;
  std::string warned;
  if (!LoadRemoteFiles(files, &error, &warned, needStations)) {
    *said = EachLine(error, "fmremote: ");
    return false;
  }
  *said = EachLine(warned, std::string(who) + ": ");
  // Reached only after a successful load; on failure the caller's *warning is left as it was.
  if (warning != nullptr) *warning = warned;
  return true;
}

}  // namespace fmremote
