// state_file.h - what this remote last tuned, kept between runs.
//
// The file holds the frequency and the mute of the last tuning that the module took from this
// remote (from any of its commands, the interactive radio and the MPRIS service alike):
//
//   # fmremote: the last tuning the FM module took from this remote
//   frequency 101.70
//   muted no
//
// It is written whole or not at all: the new text goes into a temporary file in the same
// directory, which is synced and then renamed over the old one, so a crash at any point leaves
// either the old state or the new. The directory is made with mode 0700 when it is missing.
// A tuning made by the module's F hotkey never reaches the remote, so it is not in the file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tuning.h"

namespace fmremote {

struct StateOutcome {
  std::optional<Tuning> tuning;  // empty: nothing tuned yet, or see warning
  std::string warning;           // why a file that is there was not taken
};

StateOutcome ParseState(std::string_view text, const std::string& fileName);
// A missing file means nothing is tuned yet; that is no warning.
StateOutcome ReadState(const std::filesystem::path& path);

std::string StateText(const Tuning& tuning);

// For the tests: called once the temporary file holds the new text, before it is synced and
// renamed into place.
using BeforeRenameHook = std::function<void(const std::filesystem::path& temporary)>;

// False, with the reason in *error, when the state could not be replaced; the old one then
// stands.
bool WriteState(const std::filesystem::path& path, const Tuning& tuning, std::string* error,
                const BeforeRenameHook& beforeRename = {});

// The two halves of WriteState, for a writer that does the first while it waits for the moment
// of the second. The new text in a temporary file beside `path`, synced: its path, or empty with
// the reason in *error.
std::string WriteTemporaryState(const std::filesystem::path& path, const Tuning& tuning,
                                std::string* error, const BeforeRenameHook& beforeRename = {});
// The same for any whole file: `text` in a temporary file named prefix + six characters beside
// `path`, with `mode`, synced (the directory made private if missing).
std::string WriteTemporaryFile(const std::filesystem::path& path, std::string_view text,
                               std::string_view prefix, mode_t mode, std::string* error,
                               const BeforeRenameHook& beforeRename = {});
// Renames the temporary file over `path`, then syncs the directory. Removes the temporary file
// when it cannot.
bool PutStateInPlace(const std::string& temporary, const std::filesystem::path& path,
                     std::string* error);
// Its two halves: the rename (what orders two remotes' states), and the directory's sync (what
// makes the rename outlive a power cut).
bool RenameStateInPlace(const std::string& temporary, const std::filesystem::path& path,
                        std::string* error);
void SyncStateDirectory(const std::filesystem::path& path);

// Puts back what was current before a tuning that turned out not to be taken: that tuning, or
// no state at all. False, with the reason in *error, when it cannot.
bool PutBackState(const std::filesystem::path& path, const std::optional<Tuning>& previous,
                  std::string* error);

// Makes the directory and any missing parents, each new one with mode 0700 whatever the umask.
bool MakePrivateDirectories(const std::filesystem::path& directory, std::string* error);

// The prefix of the temporary files beside the state file.
inline constexpr std::string_view kStateTempPrefix = ".state-";

}  // namespace fmremote
