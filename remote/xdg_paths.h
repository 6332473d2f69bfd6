// xdg_paths.h - where fmremote keeps its files, by the XDG base directory rules.
//
//   stations  $XDG_CONFIG_HOME/fmremote/stations, else ~/.config/fmremote/stations
//   state     $XDG_STATE_HOME/fmremote/state,    else ~/.local/state/fmremote/state
//
// A variable that is unset, empty or not an absolute path is ignored, as the rules say. The
// home directory is $HOME, else the user's entry in the password database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fmremote {

struct RemotePaths {
  std::filesystem::path stations;
  std::filesystem::path state;
};

// Empty, with the reason in *error, when there is no home directory to go by.
std::optional<RemotePaths> FindRemotePaths(std::string* error);

// Where fmremote lirc looks for the user's lircrc, in order: $XDG_CONFIG_HOME/lircrc (else
// ~/.config/lircrc), then ~/.lircrc. Empty with no home to go by.
std::vector<std::filesystem::path> LircrcCandidates();

}  // namespace fmremote
