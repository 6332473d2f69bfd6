// remote_files.h - the stations file and the state file, read together by every command.
#pragma once

#include <optional>
#include <string>

#include "stations.h"
#include "state_file.h"
#include "xdg_paths.h"

namespace fmremote {

struct RemoteFiles {
  RemotePaths paths;
  StationList stations;
  std::optional<Tuning> current;  // the state file's tuning; empty: nothing current

  std::string StationsName() const { return paths.stations.string(); }
};

// False, with the reason in *error, when there is no home, or the stations file is bad and the
// command needs the stations: it then stops. A command that does not need them goes on with the
// stations of the file's good lines, and the bad line only sets *warning, as a state file that
// is there but not readable does.
bool LoadRemoteFiles(RemoteFiles* files, std::string* error, std::string* warning,
                     bool needStations = true);

// The same for a command: the reason, or the warnings, as "<who>: ..." lines in *said (empty
// when there are none). Returns the warnings (empty when none) through *warning when given.
bool LoadRemoteFilesSaying(RemoteFiles* files, std::string* said, const char* who,
                           std::string* warning, bool needStations);

// Each line of text with before in front of it, every line ending in a line feed.
std::string EachLine(const std::string& text, const std::string& before);

// The same, said on err (a std::ostream, or the commands' TextOut).
template <typename Out>
bool LoadRemoteFilesOrSay(RemoteFiles* files, Out& err, const char* who = "fmremote",
                          std::string* warning = nullptr, bool needStations = true) {
  std::string said;
  bool loaded = LoadRemoteFilesSaying(files, &said, who, warning, needStations);
  err << said;
  return loaded;
}

}  // namespace fmremote
