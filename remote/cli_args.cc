// cli_args.cc - parsing fmremote's command line.
#include "cli_args.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "lumitune.h"

namespace fmremote {
namespace {

// std::from_chars ignores the locale, which is why it is used here instead of strtod.
std::optional<double> ParseWhole(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so "101.7x" leaves stop short of end
  // and is refused. Empty text, a leading blank or a leading plus sign comes back as an error in
  // ec.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Step sorts the arguments one at a time into options and positional words; Finish judges the
// words only after the last argument. That is why an option may stand on either side of the
// command.
struct Parser {
  explicit Parser(std::span<const std::string_view> all) : args(all) {}

  std::span<const std::string_view> args;
  size_t next = 0;
  Options options;
  std::vector<std::string_view> positional;
  bool mutedSeen = false;

  bool More() const { return next < args.size(); }
  // Does not check the bounds: call it only after More() has said true.
  std::string_view Take() { return args[next++]; }

  std::string TakeTimeout(std::string_view value) {
    std::optional<double> seconds = ParseNumber(value);
    // ParseNumber has already refused NaN and infinity, so the range test sees only finite values.
    // 0 is refused, 86400 is taken. When the option is repeated, the last value stays.
    if (!seconds || *seconds <= 0.0 || *seconds > kMaxTimeoutSeconds)
      return "--timeout takes a number of seconds above 0 and up to 86400, not " + Quoted(value);
    options.timeoutSeconds = *seconds;
    return {};
  }

  // One argument; returns an error text or an empty string.
  std::string Step() {
    std::string_view arg = Take();
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so a bad option later in the line is still an error.
      options.command = Command::Help;
      return {};
    }
    if (arg == "--muted") {
      // Only noted here, because the command may not have been read yet; Finish and FinishTune
      // decide whether it fits.
      mutedSeen = true;
      return {};
    }
    if (arg == "--timeout") {
      if (!More()) return "--timeout needs a number of seconds";
      return TakeTimeout(Take());
    }
    // 10 is the length of "--timeout=". With nothing after the equals sign the value is empty, and
    // ParseNumber refuses it.
    if (arg.starts_with("--timeout=")) return TakeTimeout(arg.substr(10));
    // Single-dash words stay positional, so "-101.7" or "-inf" is judged as a frequency.
    if (arg.starts_with("--")) return "unknown option " + Quoted(arg);
    positional.push_back(arg);
    return {};
  }

  std::string Finish() {
    // Help wins over whatever positional words came with it, so "fmremote bogus --help" shows the
    // usage instead of an unknown command.
    if (options.command == Command::Help) return {};
    if (positional.empty()) {
      if (mutedSeen) return "--muted goes with the tune command";
      return {};
    }
    std::string_view command = positional[0];
    if (command == "tune") return FinishTune();
    if (command == "status") {
      if (positional.size() > 1) return "status takes no argument, got " + Quoted(positional[1]);
      if (mutedSeen) return "--muted goes with the tune command";
      options.command = Command::Status;
      return {};
    }
    return "unknown command " + Quoted(command) + " (try tune or status)";
  }

  std::string FinishTune() {
    // positional[0] is the word "tune" itself, so the frequency is at 1 and a surplus word at 2.
    if (positional.size() < 2) return "tune needs a frequency in MHz, e.g. fmremote tune 101.7";
    if (positional.size() > 2) return "tune takes one frequency, got also " + Quoted(positional[2]);
    FrequencyOutcome frequency = ParseFrequency(positional[1]);
    if (!frequency.mhz) return frequency.error;
    options.command = Command::Tune;
    options.mhz = *frequency.mhz;
    options.muted = mutedSeen;
    return {};
  }
};

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  std::optional<double> value = ParseWhole(text);
  // The isfinite test is needed because from_chars accepts "inf" and "nan" as numbers.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

FrequencyOutcome ParseFrequency(std::string_view text) {
  std::optional<double> mhz = ParseNumber(text);
  if (!mhz) return {std::nullopt, Quoted(text) + " is not a frequency in MHz (write it like 101.7)"};
  // Both ends of the range are allowed. A NaN would pass these two comparisons, so the text has to
  // go through ParseNumber first.
  if (*mhz < lumitune::kMinMHz || *mhz > lumitune::kMaxMHz)
    return {std::nullopt, Quoted(text) + " MHz is outside the tuner's range, 60 to 900 MHz"};
  return {mhz, {}};
}

ParseOutcome ParseArgs(std::span<const std::string_view> args) {
  Parser parser(args);
  while (parser.More()) {
    std::string error = parser.Step();
    // The first error ends the parsing, and the options gathered so far are not handed out.
    if (!error.empty()) return {std::nullopt, error};
  }
  std::string error = parser.Finish();
  if (!error.empty()) return {std::nullopt, error};
  return {parser.options, {}};
}

std::string UsageText() {
  return std::string("usage: fmremote [--timeout S] [tune MHZ [--muted] | status]\n"
                     "\n"
                     "Remote control for the FM radio module, over the pipe ") +
         lumitune::kPipeName + ".\n"
         "\n"
         "  fmremote tune MHZ          tune to MHZ (60 to 900, e.g. 101.7) and wait until the\n"
         "                             module has taken it\n"
         "  fmremote tune MHZ --muted  the same, with the sound muted\n"
         "  fmremote status            print \"on-line\" when the module answers\n"
         "  fmremote                   on a terminal: an interactive radio\n"
         "                             (Up/Down 0.05 MHz, PgUp/PgDn 1 MHz, m mute,\n"
         "                             digits and Enter tune, q quit)\n"
         "\n"
         "  --timeout S   seconds to wait for the module at each step (default 5)\n"
         "  -h, --help    this text\n"
         "\n"
         "The pipe lives in $VIDORA_PIPE_DIR, else $XDG_RUNTIME_DIR/vidora-pipes,\n"
         "else /tmp/vidora-pipes-<uid>.\n"
         "\n"
         "Exit status: 0 done, 1 the module did not answer in time, 2 bad usage.\n";
}

}  // namespace fmremote
