// cli_args.h - fmremote's command line: commands, options, frequencies and exit codes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fmremote {

// Exit codes of every command: the one list, which --help and the manual page show.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoAnswer = 1;  // the module did not join or answer in time, or the
                                         // system is out of descriptors
inline constexpr int kExitUsage = 2;     // bad command line or stations file, no such station,
                                         // nothing to go from, or no command and no terminal
inline constexpr int kExitNoBus = 3;     // mpris: no session bus, or its name is taken
inline constexpr int kExitNotKept = 4;   // the state file cannot be written (a tuning stands)
inline constexpr int kExitNoPipe = 5;    // the pipe cannot be had: its directory is refused or
                                         // cannot be made, or another user serves it

struct ExitCodeText {
  int code;
  const char* meaning;
};
inline constexpr ExitCodeText kExitCodes[] = {
    {kExitOk, "done"},
    {kExitNoAnswer,
     "the FM module did not answer in time, the link to it broke, the pipe is busy, the radio "
     "refused the tuning (outside its range), scan: the host publishes no tuner state, or the "
     "system ran out of descriptors or memory"},
    {kExitUsage,
     "bad usage: the command line, a bad line in the stations file (for the commands that need "
     "the stations), an unknown or ambiguous station, nothing tuned yet to step, mute or unmute, "
     "no stations for next or prev, no command and no terminal, or a lircrc "
     "that cannot be read"},
    {kExitNoBus, "mpris: the session bus cannot be reached, or another program holds the name"},
    {kExitNotKept,
     "the state file cannot be written: the module took the tuning all the same, or mpris "
     "cannot start; scan --save: the stations file cannot be written"},
    {kExitNoPipe,
     "the pipe cannot be had: its directory is refused or cannot be made, or another user "
     "serves it"},
};

inline constexpr double kDefaultTimeoutSeconds = 5.0;
inline constexpr double kMaxTimeoutSeconds = 86400.0;
// up and down: one step of the tuner, 0.05 MHz, as Up and Down in the interactive radio
inline constexpr int kDefaultStepHundredths = 5;

// scan: the FM broadcast band, every step of the tuner.
inline constexpr int kScanFromHundredths = 8750;
inline constexpr int kScanToHundredths = 10800;
// How long each step waits, from its send, before its signal is read: an FM PLL locks on a 50 kHz
// step within a few ms, and the host reads the device's signal once the device has the frequency.
inline constexpr int kDefaultDwellMs = 10;
inline constexpr int kMaxDwellMs = 10000;
inline constexpr int kDefaultThresholdPercent = 50;

struct ScanOptions {
  int fromHundredths = kScanFromHundredths;
  int toHundredths = kScanToHundredths;
  int stepHundredths = kDefaultStepHundredths;
  int dwellMs = kDefaultDwellMs;
  int thresholdPercent = kDefaultThresholdPercent;
  bool save = false;  // merge the stations found into the stations file
};

enum class Command {
  Interactive,
  Tune,      // a frequency (mhz), or a station (station not empty)
  Up,
  Down,
  Next,
  Previous,
  Mute,
  Unmute,
  Stations,
  Status,
  Mpris,
  Lirc,
  Scan,      // scan: from, to, step, dwell, threshold, save
  Help,
  Version,
};

struct Options {
  Command command = Command::Interactive;
  double mhz = 0.0;        // Tune with a frequency
  std::string station;     // Tune with a station's name, as typed
  bool muted = false;      // Tune only
  int stepHundredths = kDefaultStepHundredths;  // Up and Down
  double timeoutSeconds = kDefaultTimeoutSeconds;
  std::string lircrc;       // Lirc: the lircrc to read; empty: the usual places
  std::string lircSocket;   // Lirc: lircd's socket; empty: $LIRC_SOCKET_PATH or lircd's own
  ScanOptions scan;         // Scan only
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

// The --help text, naming the pipe directory that the environment chooses, and the --version
// line.
std::string UsageText(const std::string& pipeDirectory);
std::string VersionText();

}  // namespace fmremote
