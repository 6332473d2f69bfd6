// lirc_buttons.h - what a lircrc's `config` strings mean to `fmremote lirc`, the built-in
// mapping used when the user has no lircrc, and where in a lircrc a string is not ours.
//
// A config string is one of the remote's own commands that tune, written as on the command
// line (`next`, `prev`, `up`, `down 0.5`, `mute`, `unmute`, `tune 101.7`, `tune Radio Nord
// --muted`), or `toggle` (mute or unmute, whichever it is not), or a single digit `0`..`9`:
// digits pressed one after another pick a station by its number in `fmremote stations`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan.h"

namespace fmremote {

// The program name the lircrc's entries are for: `prog = fmremote`.
inline constexpr char kLircProgram[] = "fmremote";

struct LircAction {
  std::optional<ChangeRequest> request;  // a command; empty: a digit
  int digit = 0;
};

struct LircActionOutcome {
  std::optional<LircAction> action;  // empty: see error
  std::string error;
};

LircActionOutcome ParseLircConfig(std::string_view config);

// The mapping used with no lircrc, as a lircrc: KEY_CHANNELUP and KEY_NEXT next,
// KEY_CHANNELDOWN and KEY_PREVIOUS prev, KEY_UP and KEY_DOWN up and down (repeating while
// held), KEY_MUTE toggle, KEY_0..KEY_9 the digits.
std::string BuiltInLircrc();

// What the check of a lircrc found: the entries for kLircProgram in it (and the files it
// includes) whose config is not ours, as "FILE:LINE: 'STRING' is not a command of fmremote lirc
// (why); ignored"; and, when the lircrc may not be read at all, why ("FILE: REASON"): a file
// that is not a regular one (a FIFO would never end, a device never stop) or larger than
// kLircrcMaxBytes, more than kLircrcMaxIncludes includes in all, or nested more than
// kLircrcMaxDepth deep (an include of itself).
struct LircrcCheck {
  std::vector<std::string> problems;
  std::string refusal;  // empty: it may be read
};
inline constexpr size_t kLircrcMaxBytes = 1024 * 1024;
inline constexpr int kLircrcMaxIncludes = 64;
inline constexpr int kLircrcMaxDepth = 8;

// `shownName` is what the messages call the top file.
LircrcCheck CheckLircrc(const std::filesystem::path& path, const std::string& shownName);
LircrcCheck CheckLircrcText(std::string_view text, const std::string& shownName,
                            const std::filesystem::path& directory);

}  // namespace fmremote
