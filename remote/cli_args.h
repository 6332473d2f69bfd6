// cli_args.h - fmremote's command line: commands, options, frequencies and exit codes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fmremote {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoAnswer = 1;  // the module did not join or answer in time
inline constexpr int kExitUsage = 2;     // bad command line, or no command and no terminal

inline constexpr double kDefaultTimeoutSeconds = 5.0;
inline constexpr double kMaxTimeoutSeconds = 86400.0;

enum class Command { Interactive, Tune, Status, Help };

struct Options {
  Command command = Command::Interactive;
  double mhz = 0.0;  // Tune only
  bool muted = false;  // Tune only
  double timeoutSeconds = kDefaultTimeoutSeconds;
};

struct ParseOutcome {
  std::optional<Options> options;  // empty: bad usage, see error
  std::string error;
};

// args excludes the program name. Options may come before or after the command.
ParseOutcome ParseArgs(std::span<const std::string_view> args);

// A finite decimal number spelled out by the whole text, in the C locale whatever the
// environment says ("101.7", "1e2"); no blanks, no trailing junk, no NaN or infinity.
std::optional<double> ParseNumber(std::string_view text);

// A frequency in MHz inside the tuner's range, or an explanation why the text is not one.
struct FrequencyOutcome {
  std::optional<double> mhz;
  std::string error;
};
FrequencyOutcome ParseFrequency(std::string_view text);

// The --help text.
std::string UsageText();

}  // namespace fmremote
