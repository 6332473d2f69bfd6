// remote_files.cc - the stations file and the state file, read together.
#include "remote_files.h"

namespace fmremote {

// The stations are loaded before the state, and a bad list returns at once. By then files->paths
// is already set, so on false the contents of *files should not be used.
bool LoadRemoteFiles(RemoteFiles* files, std::string* error, std::string* warning) {
  std::optional<RemotePaths> paths = FindRemotePaths(error);
  if (!paths) return false;
  files->paths = *paths;
  StationsOutcome stations = LoadStations(paths->stations);
  if (!stations.list) {
    *error = stations.error;
    return false;
  }
  files->stations = std::move(*stations.list);
  StateOutcome state = ReadState(paths->state);
  // An unreadable state leaves current empty and still counts as success, so the radio works
  // without its last tuning.
  files->current = state.tuning;
  *warning = state.warning;
  return true;
}

bool LoadRemoteFilesOrSay(RemoteFiles* files, std::ostream& err, const char* who,
                          std::string* warning) {
  std::string error;
  std::string said;
  if (!LoadRemoteFiles(files, &error, &said)) {
    err << "fmremote: " << error << "\n";
    return false;
  }
  // Printed before the optional copy, so a caller that passes no warning pointer still has it
  // logged.
  if (!said.empty()) err << who << ": " << said << "\n";
  if (warning != nullptr) *warning = said;
  return true;
}

}  // namespace fmremote
