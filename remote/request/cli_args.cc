// cli_args.cc - parsing fmremote's command line.
#include "cli_args.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lumitune.h"
#include "tuning.h"

#ifndef FMREMOTE_VERSION
// Turns the command line's words into an Options value or a single error text, and holds the help
// and version texts. ParseArgs calls Parser::Step until the arguments run out; Step stores option
// values and collects the other words in positional. Finish then runs once, takes the first of
// those words as the command and checks that the options seen belong to it, so options may stand
// before or after the command. Frequencies, steps and other figures go through ParseNumber. Within
// the parser an empty string means success.
#define FMREMOTE_VERSION "0"
#endif

namespace fmremote {
namespace {

// std::from_chars ignores the locale, which is why it is used here instead of strtod.
std::optional<double> ParseWhole(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Text left over after the number refuses the whole, so "101.7x" is no number, and neither is
  // "1e999", which is out of a double's range. "inf" and "nan" do pass here; ParseNumber turns
  // them away.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Digits, or digits, a point and digits, fifteen digits at most (a stations file's every line):
// the whole digits are exact in a double and so is a power of ten up to 1e22, and one division
// rounds correctly, so this is the very double from_chars makes, at a fraction of its cost.
// Empty for any other text, which the general parse then takes.
std::optional<double> PlainDecimal(std::string_view text) {
  // Indexed by the number of digits after the point. With at most 16 characters, the first of them
  // a digit, that is 14 at most.
  constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Sixteen characters are fifteen digits and a point. A sign or a leading point goes to the
  // general parse.
  if (text.empty() || text.size() > 16 || text[0] < '0' || text[0] > '9') return std::nullopt;
  uint64_t digits = 0;
  // The text's size stands for "no point seen yet", which is also how a second point is told from
  // the first.
  size_t point = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9')
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
    else if (c == '.' && point == text.size())
      point = i;
    else
      return std::nullopt;
  }
  if (point + 1 == text.size()) return std::nullopt;  // "88.": the general parse says
  // Sixteen digits without a point can exceed 2^53, beyond which a double no longer holds every
  // whole number, so they are left to the general parse.
  if (point == text.size() && text.size() > 15) return std::nullopt;
  size_t fraction = point == text.size() ? 0 : text.size() - point - 1;
  // For "101.7" digits is 1017 and the point is at 3 of 5 characters, so fraction is 1 and the
  // result is 1017 / 10.
  return static_cast<double>(digits) / kPowers[fraction];
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Takes the unit alone, in any case. The size is tested first, which keeps the three indexes in
// range.
bool IsMHz(std::string_view word) {
  return word.size() == 3 && (word[0] == 'm' || word[0] == 'M') &&
         (word[1] == 'h' || word[1] == 'H') && (word[2] == 'z' || word[2] == 'Z');
}

// Commands that take no argument.
struct Bare {
  std::string_view word;
  Command command;
};
// Finish searches this after the commands that have rules of their own. A new command without
// arguments needs just a row here, and a second spelling is another row with the same Command.
constexpr Bare kBareCommands[] = {
    {"next", Command::Next},         {"prev", Command::Previous}, {"previous", Command::Previous},
    {"mute", Command::Mute},         {"unmute", Command::Unmute}, {"stations", Command::Stations},
    {"status", Command::Status},     {"mpris", Command::Mpris},   {"lirc", Command::Lirc},
};

// Holds views into the caller's arguments, which must outlive it. Call Step while More is true,
// then Finish once.
struct Parser {
  explicit Parser(std::span<const std::string_view> all) : args(all) {}

  std::span<const std::string_view> args;
  size_t next = 0;
  Options options;
  // The words that are not options, in order: the command at 0, its arguments after it.
  std::vector<std::string_view> positional;
  // Kept apart from options.muted because the command may not be known yet when --muted is read;
  // Finish and FinishTune judge it.
  bool mutedSeen = false;
  bool helpSeen = false;
  bool versionSeen = false;
  const char* lircOption = nullptr;  // the first option given that only lirc takes
  const char* scanOption = nullptr;  // the first option given that only scan takes

  bool More() const { return next < args.size(); }
  // Has no bounds check of its own, so More must be true before each call.
  std::string_view Take() { return args[next++]; }

  std::string TakeTimeout(std::string_view value) {
    std::optional<double> seconds = ParseNumber(value);
    // ParseNumber never yields a NaN, which would slip through both comparisons. The limit is also
    // spelled out in the message, so the two have to change together.
    if (!seconds || *seconds <= 0.0 || *seconds > kMaxTimeoutSeconds)
      return "--timeout takes a number of seconds above 0 and up to 86400, not " + Quoted(value);
    options.timeoutSeconds = *seconds;
    return {};
  }

  // One argument; returns an error text or an empty string.
  std::string Step() {
    std::string_view arg = Take();
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so an unknown option further along is still reported instead
      // of the help.
      helpSeen = true;
      return {};
    }
    if (arg == "--version") {
      versionSeen = true;
      return {};
    }
    if (arg == "--muted") {
      mutedSeen = true;
      return {};
    }
    if (arg == "--timeout") {
      if (!More()) return "--timeout needs a number of seconds";
      // The next word is the value whatever it looks like: "--timeout --muted" complains about
      // '--muted' as a number.
      return TakeTimeout(Take());
    }
    // 10 is the length of "--timeout=". With nothing after it the value is empty, which is refused
    // as no number.
    if (arg.starts_with("--timeout=")) return TakeTimeout(arg.substr(10));
    // True means the argument was this option, good or bad. The error returned is then empty on
    // success, which ends the step as it should.
    if (std::string error; TakeScanOption(arg, &error)) return error;
    if (std::string error; TakeLircOption(arg, "--lircrc", &options.lircrc, &error))
      return error;
    if (std::string error; TakeLircOption(arg, "--lirc-socket", &options.lircSocket, &error))
      return error;
    // A single-dash number stays positional, so "-101.7" or "-inf" is judged as a frequency.
    if (arg.starts_with("--") || (arg.size() > 1 && arg[0] == '-' && !ParseWhole(arg)))
      return "unknown option " + Quoted(arg);
    // A lone "-" and an empty word land here too, and are left for the command to judge.
    positional.push_back(arg);
    return {};
  }

  // "--NAME VALUE" or "--NAME=VALUE"; false when arg is not this option.
  bool TakeLircOption(std::string_view arg, const char* name, std::string* value,
                      std::string* error) {
    std::string_view spelled = name;
    std::string_view given;
    if (arg == spelled) {
      if (!More()) {
        *error = std::string(name) + " needs a path";
        // Still true: the option was recognised, and a false would let Step go on and call it
        // unknown.
        return true;
      }
      given = Take();
    } else if (arg.starts_with(spelled) && arg.size() > spelled.size() &&
               arg[spelled.size()] == '=') {
      // The "=" was checked just after the name, so a longer word that merely starts like the
      // option is not taken for it.
      given = arg.substr(spelled.size() + 1);
    } else {
      return false;
    }
    if (given.empty()) *error = std::string(name) + " needs a path, not an empty word";
    *value = given;
    // The first such option is the one Finish names when the command is not lirc. The name is a
    // string literal, so the bare pointer stays valid.
    if (!lircOption) lircOption = name;
    return true;
  }

  // --step MHZ, --dwell MS, --threshold PCT (each also as --NAME=VALUE), --save; false when
  // arg is none of them.
  bool TakeScanOption(std::string_view arg, std::string* error) {
    // Each name here needs its branch in ScanValue, whose last branch takes whatever is neither
    // --step nor --dwell.
    static constexpr const char* kValued[] = {"--step", "--dwell", "--threshold"};
    if (arg == "--save") {
      options.scan.save = true;
      if (!scanOption) scanOption = "--save";
      return true;
    }
    for (const char* name : kValued) {
      std::string_view spelled = name;
      std::string_view value;
      if (arg == spelled) {
        if (!More()) {
          *error = std::string(name) + " needs a value";
          return true;
        }
        value = Take();
      } else if (arg.starts_with(spelled) && arg.size() > spelled.size() &&
                 arg[spelled.size()] == '=') {
        value = arg.substr(spelled.size() + 1);
      } else {
        continue;
      }
      // Noted before the value is judged; a bad value ends the parse anyway.
      if (!scanOption) scanOption = name;
      *error = ScanValue(spelled, value);
      return true;
    }
    return false;
  }

  std::string ScanValue(std::string_view name, std::string_view value) {
    std::optional<double> number = ParseNumber(value);
    if (name == "--step") {
      // The lower bound of 0.01 means the rounding below gives at least 1, so a scan never gets a
      // step of zero. 840 is the width of the range, 900 less 60.
      if (!number || *number < 0.01 || *number > kMaxMHz - kMinMHz)
        return "--step takes a step in MHz from 0.01 up to 840, like 0.1; not " + Quoted(value);
      // Rounded, not cut: 0.29 times 100 comes out just under 29 in a double, and a plain cast
      // would make it 28.
      options.scan.stepHundredths = static_cast<int>(std::lround(*number * 100.0));
    } else if (name == "--dwell") {
      // Comparing with the floor refuses fractions such as 10.5, while "1e3" passes as 1000. The
      // cast below is then exact.
      if (!number || *number < 0 || *number > kMaxDwellMs || *number != std::floor(*number))
        return "--dwell takes whole milliseconds from 0 up to 10000; not " + Quoted(value);
      options.scan.dwellMs = static_cast<int>(*number);
    } else {
      if (!number || *number < 0 || *number > 100 || *number != std::floor(*number))
        return "--threshold takes a whole percentage from 0 to 100; not " + Quoted(value);
      options.scan.thresholdPercent = static_cast<int>(*number);
    }
    return {};
  }

  std::string FinishScan() {
    options.command = Command::Scan;
    // The command itself is counted, so 1 means no range and 3 means FROM and TO; a single end is
    // refused.
    if (positional.size() != 1 && positional.size() != 3)
      return "scan takes a range, FROM and TO in MHz, or none; e.g. fmremote scan 87.5 108";
    // With no range the ends stay as Options set them.
    if (positional.size() == 1) return {};
    FrequencyOutcome from = ParseFrequency(positional[1]);
    if (!from.mhz) return from.error;
    FrequencyOutcome to = ParseFrequency(positional[2]);
    if (!to.mhz) return to.error;
    // Both ends are put on the tuner's steps before they are compared. Equal ends are allowed and
    // make a scan of one frequency.
    options.scan.fromHundredths = lumitune::TunedHundredths(*from.mhz);
    options.scan.toHundredths = lumitune::TunedHundredths(*to.mhz);
    if (options.scan.fromHundredths > options.scan.toHundredths)
      return "scan goes up: FROM " + Quoted(positional[1]) + " is above TO " +
             Quoted(positional[2]);
    return {};
  }

  std::string Finish() {
    // Help comes first and then the version, ahead of the checks below, so "tune --help" shows the
    // help instead of asking for a frequency.
    if (helpSeen) {
      options.command = Command::Help;
      return {};
    }
    if (versionSeen) {
      options.command = Command::Version;
      return {};
    }
    // No command at all: the command stays as Options set it, but an option that belongs to one
    // command is still an error.
    if (positional.empty()) {
      if (mutedSeen) return "--muted goes with the tune command";
      if (lircOption) return std::string(lircOption) + " goes with the lirc command";
      if (scanOption) return std::string(scanOption) + " goes with the scan command";
      return {};
    }
    std::string_view command = positional[0];
    if (lircOption && command != "lirc")
      return std::string(lircOption) + " goes with the lirc command";
    if (command == "help") {
      options.command = Command::Help;
      return {};
    }
    if (scanOption && command != "scan")
      return std::string(scanOption) + " goes with the scan command";
    // tune has to be dispatched before the next check, since it is the command that takes --muted.
    if (command == "tune") return FinishTune();
    if (mutedSeen) return "--muted goes with the tune command";
    if (command == "up") return FinishStep(Command::Up);
    if (command == "down") return FinishStep(Command::Down);
    if (command == "scan") return FinishScan();
    for (const Bare& bare : kBareCommands) {
      if (command != bare.word) continue;
      // The first extra word is the one named in the message.
      if (positional.size() > 1)
        return std::string(command) + " takes no argument, got " + Quoted(positional[1]);
      options.command = bare.command;
      return {};
    }
    return "unknown command " + Quoted(command);  // the caller points to --help
  }

  std::string FinishTune() {
    // An empty word is refused here because it would otherwise pass as a station's name with
    // nothing in it.
    if (positional.size() < 2 || (positional.size() == 2 && positional[1].empty()))
      return "tune needs a frequency in MHz or a station's name, e.g. fmremote tune 101.7";
    options.command = Command::Tune;
    options.muted = mutedSeen;
    // A unit after the figure, as the stations file takes it: "101.7MHz", "101.7 MHz".
    std::string_view figure = positional[1];
    // Counts a unit given as a word of its own. "tune 101.7 MHz" has three words and units 1, so
    // it is within 2 + units, while in "tune 101.7 MHz 5" the '5' is reported.
    size_t units = 0;
    if (figure.size() > 3 && IsMHz(figure.substr(figure.size() - 3)) &&
        ParseNumber(figure.substr(0, figure.size() - 3)))
      figure.remove_suffix(3);
    else if (positional.size() > 2 && IsMHz(positional[2]) && ParseNumber(figure))
      units = 1;
    // A figure is always a frequency, so "tune 50" gets the range error and no station is looked
    // up. A station's name that begins with a number, such as "101 FM", therefore has to come as
    // one quoted argument.
    if (ParseNumber(figure)) {
      if (positional.size() > 2 + units)
        return "tune takes one frequency, got also " + Quoted(positional[2 + units]);
      FrequencyOutcome frequency = ParseFrequency(figure);
      if (!frequency.mhz) return frequency.error;
      options.mhz = *frequency.mhz;
      return {};
    }
    // Anything else names a station; a name of several words may come as several arguments.
    for (size_t i = 1; i < positional.size(); ++i) {
      // One blank goes between words, however many the shell saw: tune Radio Nord gives "Radio
      // Nord".
      if (i > 1) options.station += ' ';
      options.station += positional[i];
    }
    return {};
  }

  std::string FinishStep(Command command) {
    options.command = command;
    std::string_view word = positional[0];
    if (positional.size() > 2)
      return std::string(word) + " takes one step in MHz, got also " + Quoted(positional[2]);
    // Without a step the one already in Options stands.
    if (positional.size() == 1) return {};
    std::optional<double> step = ParseNumber(positional[1]);
    if (!step || *step <= 0.0 || *step > kMaxMHz - kMinMHz)
      return std::string(word) + " takes a step in MHz above 0 and up to 840, like 0.1; not " +
             Quoted(positional[1]);
    options.stepHundredths = static_cast<int>(std::lround(*step * 100.0));
    // A step above 0 can still round to nothing: 0.004 MHz is 0.4 hundredths, which becomes 0 and
    // would leave the frequency where it is.
    if (options.stepHundredths < 1)
      return "a step of " + Quoted(positional[1]) + " MHz is below the remote's 0.01 MHz";
    return {};
  }
};

// "  N  text", wrapped to the width with the text's later lines under its first.
std::string ExitStatusLines() {
  constexpr size_t kWidth = 78;
  constexpr size_t kIndent = 5;
  std::string out;
  for (const ExitCodeText& exit : kExitCodes) {
    // With a one-digit code this is five characters, the same as kIndent, which is what lines up
    // the later lines.
    std::string line = "  " + std::to_string(exit.code) + "  ";
    std::string_view rest = exit.meaning;
    while (!rest.empty()) {
      // 78 less 5 leaves 73 characters of text on a line.
      size_t room = kWidth - line.size();
      size_t cut = rest.size();
      if (cut > room) {
        // The search starts at index room itself, so a word that ends exactly at the edge still
        // fits.
        cut = rest.rfind(' ', room);
        // A word longer than the line is cut at the edge. Without this a blank at 0 would give an
        // empty cut, and npos would run past the width.
        if (cut == std::string_view::npos || cut == 0) cut = room;
      }
      line += rest.substr(0, cut);
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      out += line + "\n";
      line = std::string(kIndent, ' ');
    }
  }
  return out;
}

}  // namespace

// The fast path answers for plain decimals; signs, exponents and long figures fall through to
// ParseWhole. An empty result means the text is not a finite number.
std::optional<double> ParseNumber(std::string_view text) {
  if (std::optional<double> plain = PlainDecimal(text)) return plain;
  std::optional<double> value = ParseWhole(text);
  // Callers test ranges with < and >, which are both false for a NaN, so one let through here
  // would pass as a valid frequency.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

FrequencyOutcome ParseFrequency(std::string_view text) {
  std::optional<double> mhz = ParseNumber(text);
  if (!mhz) return {std::nullopt, Quoted(text) + " is not a frequency in MHz (write it like 101.7)"};
  // Both ends are allowed. The value is returned as written, not yet on a tuner step; callers that
  // need hundredths round it themselves.
  if (*mhz < kMinMHz || *mhz > kMaxMHz)
    return {std::nullopt, Quoted(text) + " MHz is outside the tuner's range, 60 to 900 MHz"};
  return {mhz, {}};
}

ParseOutcome ParseArgs(std::span<const std::string_view> args) {
  Parser parser(args);
  while (parser.More()) {
    std::string error = parser.Step();
    // The first error ends the parse, and no half-filled options are handed out.
    if (!error.empty()) return {std::nullopt, error};
  }
  std::string error = parser.Finish();
  if (!error.empty()) return {std::nullopt, error};
  return {parser.options, {}};
}

// The limits and defaults are written out by hand here and in the error messages, so a changed
// constant needs its texts changed too. The exit codes are the exception: they are built from
// kExitCodes.
std::string UsageText(const std::string& pipeDirectory) {
  return std::string("usage: fmremote [--timeout S] [COMMAND]\n"
                     "       fmremote lirc [--lircrc FILE] [--lirc-socket PATH]\n"
                     "       fmremote scan [FROM TO] [--step MHZ] [--dwell MS]\n"
                     "                     [--threshold PCT] [--save]\n"
                     "\n"
                     "Remote control for the FM radio module, over the pipe ") +
         lumitune::kPipeName + ".\n"
         "Every command that tunes waits until the module has taken the tuning, and says\n"
         "the 50 kHz step the tuner took (101.74 tunes 101.70, as the F hotkey does).\n"
         "Remotes started together take turns at the pipe.\n"
         "\n"
         "Commands:\n"
         "  tune MHZ [--muted]      tune to MHZ (60 to 900, e.g. 101.7); --muted: with the\n"
         "                          sound muted\n"
         "  tune NAME [--muted]     tune to the station of that name; case does not\n"
         "                          matter, and the start of a name is enough when it\n"
         "                          fits no other; a name that fits none gets the nearest\n"
         "  up [STEP], down [STEP]  the current frequency plus or minus STEP MHz (default\n"
         "                          0.05, one step of the tuner, as Up and Down in the\n"
         "                          interactive radio), kept within 60 to 900 MHz\n"
         "  next, prev              the next station above, or the previous one below, the\n"
         "                          current frequency, wrapping around; the lowest station\n"
         "                          when nothing is current\n"
         "  mute, unmute            the current frequency again, muted or not\n"
         "  stations                list the stations, the current one marked with *\n"
         "  status                  on-line or off-line, and the current tuning, e.g.\n"
         "                          on-line: 101.70 MHz unmuted (Radio Nord), signal\n"
         "                          100%, stereo, \"RADIO NO\" (Pop) - its radiotext;\n"
         "                          off-line,\n"
         "                          only the last one tuned (no module: said within 2 s)\n"
         "  scan [FROM TO]          step across FROM to TO MHz (default 87.5 to 108)\n"
         "                          with muted tunings, print each station found\n"
         "                          (signal, stereo, its RDS name after a second look\n"
         "                          of up to 3 s) and put the tuner back as it was,\n"
         "                          also on Ctrl-C; needs a host that publishes its\n"
         "                          tuner's state. --step MHZ (default 0.05), --dwell\n"
         "                          MS before each signal is read (default 10: past\n"
         "                          a PLL tuner's lock), --threshold PCT (default\n"
         "                          50), --save: add\n"
         "                          the stations found to the stations file\n"
         "  mpris                   serve the radio on the session bus as the MPRIS player\n"
         "                          fmremote (media keys, sound applets, playerctl) until\n"
         "                          SIGINT, SIGTERM or SIGHUP\n"
         "  lirc                    turn an infrared remote's buttons, as lircd reads\n"
         "                          them, into tunings until SIGINT, SIGTERM or\n"
         "                          SIGHUP. The lircrc's entries for prog = fmremote\n"
         "                          map them:\n"
         "                            begin\n"
         "                                prog = fmremote\n"
         "                                button = KEY_CHANNELUP\n"
         "                                config = next\n"
         "                            end\n"
         "                          config: next, prev, up [STEP], down [STEP], mute,\n"
         "                          unmute, toggle, tune MHZ|NAME [--muted], or a\n"
         "                          digit 0-9 (digits pick a station by its number in\n"
         "                          the list; a pause of 1.5 s ends a number). With no\n"
         "                          lircrc: KEY_CHANNELUP and KEY_NEXT next,\n"
         "                          KEY_CHANNELDOWN and KEY_PREVIOUS prev, KEY_UP and\n"
         "                          KEY_DOWN up and down (again while held), KEY_MUTE\n"
         "                          toggle, KEY_0 to KEY_9 digits\n"
         "  (none)                  on a terminal: an interactive radio (Up/Down 0.05 MHz,\n"
         "                          PgUp/PgDn 1 MHz, n/p next/previous station, m mute,\n"
         "                          digits and Enter tune, q quit); it holds the pipe\n"
         "                          only while it tunes\n"
         "\n"
         "Options:\n"
         "  --timeout S   seconds to wait for the module at each step (default 5)\n"
         "  -h, --help    this text (also: fmremote help)\n"
         "  --version     print the version\n"
         "  --lircrc FILE       lirc: the lircrc to read (default $XDG_CONFIG_HOME/lircrc,\n"
         "                      else ~/.config/lircrc, else ~/.lircrc)\n"
         "  --lirc-socket PATH  lirc: lircd's socket (default $LIRC_SOCKET_PATH, else\n"
         "                      /run/lirc/lircd); while lircd is not there, lirc says so\n"
         "                      once and tries again every 3 s\n"
         "\n"
         "Files:\n"
         "  $XDG_CONFIG_HOME/fmremote/stations (default ~/.config/fmremote/stations)\n"
         "      one station a line: the frequency in MHz (a unit after it is allowed),\n"
         "      blanks, then the name; # starts a comment. For example:\n"
         "        88.2 MHz  France Inter\n"
         "        101.7     Radio Nord\n"
         "      A bad line stops tune NAME, next, prev, stations, mpris and the\n"
         "      interactive radio; the other commands warn and leave it out.\n"
         "  $XDG_STATE_HOME/fmremote/state@PIPEDIR (default ~/.local/state/fmremote/...)\n"
         "      the current tuning of the pipe in PIPEDIR (its / as %2F): the last one\n"
         "      the module took from fmremote there.\n"
         "\n"
         "Where the host publishes its tuner's state (vidora-host does), status shows it\n"
         "(signal, stereo, RDS), and the tunings go from the tuner's real frequency and\n"
         "say what it took, or its refusal with the radio's range (exit status 1). With\n"
         "a host that publishes nothing, fmremote knows only what it sent: up, down,\n"
         "next, prev, mute, unmute and status go from fmremote's own last tuning.\n"
         "\n"
         "The pipe lives in $VIDORA_PIPE_DIR, else $XDG_RUNTIME_DIR/vidora-pipes,\n"
         "else /tmp/vidora-pipes-<uid>; the viewer's and the remote's must be the same.\n"
         "Here it is " + pipeDirectory + ".\n"
         "\n"
         "Exit status:\n" +
         ExitStatusLines();
}

// The version is joined to its neighbours as adjacent literals, so a build that defines
// FMREMOTE_VERSION must give it as a quoted string.
std::string VersionText() { return "fmremote " FMREMOTE_VERSION "\n"; }

}  // namespace fmremote
