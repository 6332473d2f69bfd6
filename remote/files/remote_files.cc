// remote_files.cc - the stations file and the state file, read together.
#include "remote_files.h"

#include <algorithm>

namespace fmremote {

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
    stationsWarning = "warning: " + stations.error + " (that line is left out)";
  }
  StateOutcome state = ReadState(paths->state);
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
    *said = "fmremote: " + error + "\n";
    return false;
  }
  said->clear();
  for (size_t start = 0; start < warned.size();) {
    size_t end = std::min(warned.find('\n', start), warned.size());
    *said += std::string(who) + ": " + warned.substr(start, end - start) + "\n";
    start = end + 1;
  }
  if (warning != nullptr) *warning = warned;
  return true;
}

}  // namespace fmremote
