// remote_files.cc - the stations file and the state file, read together.
#include "remote_files.h"

#include <algorithm>

namespace fmremote {

// Gathers the paths, the stations and the current tuning into one RemoteFiles, and sorts trouble
// into errors that stop the caller and warnings that do not. A bad stations file is an error when
// needStations is set; otherwise its good lines are used. LoadRemoteFilesOrSay wraps this and
// prints the outcome.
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

bool LoadRemoteFilesOrSay(RemoteFiles* files, std::ostream& err, const char* who,
                          std::string* warning, bool needStations) {
  std::string error;
  std::string said;
  if (!LoadRemoteFiles(files, &error, &said, needStations)) {
    err << "fmremote: " << error << "\n";
    return false;
  }
  // Two warnings arrive joined by a newline, and each gets its own prefix. Capping npos at the
  // size ends the loop after the last line.
  for (size_t start = 0; start < said.size();) {
    size_t end = std::min(said.find('\n', start), said.size());
    err << who << ": " << said.substr(start, end - start) << "\n";
    start = end + 1;
  }
  if (warning != nullptr) *warning = said;
  return true;
}

}  // namespace fmremote
