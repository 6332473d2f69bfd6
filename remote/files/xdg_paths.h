// xdg_paths.h - where fmremote keeps its files, by the XDG base directory rules.
//
//   stations  $XDG_CONFIG_HOME/fmremote/stations, else ~/.config/fmremote/stations
//   state     $XDG_STATE_HOME/fmremote/state@PIPEDIR, else ~/.local/state/fmremote/state@PIPEDIR
//
// The state is kept per pipe: PIPEDIR is the pipe directory in use (dospipe.h), its bytes other
// than letters, digits, '.', '_' and '-' written as %XX ("state@%2Ftmp%2Fradio-a"), so that two
// hosts, each with its own pipe directory, each have their own current tuning.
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

// The state file's name for a pipe directory; a very long one is named by a hash of it.
std::string StateFileName(const std::string& pipeDirectory);

// Empty, with the reason in *error, when there is no home directory to go by.
std::optional<RemotePaths> FindRemotePaths(std::string* error);

// Where fmremote lirc looks for the user's lircrc, in order: $XDG_CONFIG_HOME/lircrc (else
// ~/.config/lircrc), then ~/.lircrc. Empty with no home to go by.
std::vector<std::filesystem::path> LircrcCandidates();

}  // namespace fmremote
