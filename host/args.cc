/*
 * Turns the command line into a ParsedArgs: options to run with, a request for the help or version
 * text, or an error message. ParseArgs runs a one-shot ArgParser, whose loop reads one option at a
 * time and fetches option values through Value, while ParseAddress and ParseSeconds turn text into
 * checked numbers. Failures travel in result_.action rather than as exceptions: Fail sets it, and
 * the loop sees it and stops. Rules that involve several options wait until the loop has ended, so
 * they do not depend on the order in which the options were given.
 */
#include "args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#ifndef VIDORA_HOST_VERSION
// Must be a string literal, because VersionText joins it to its neighbours at compile time.
#define VIDORA_HOST_VERSION "0"
#endif

namespace vhost {
namespace {

// 1e7 seconds are 1e10 milliseconds: too many for 32 bits, but well inside a long long.
constexpr double kLongestRunSeconds = 1e7;  // a bound that keeps the milliseconds in range

// Accepts 0x-prefixed hexadecimal or decimal; the 8-bit form is even (the R/W bit clear).
std::optional<uint8_t> ParseAddress(const std::string& text) {
  // strtoul would turn an empty text into 0 with *end at the terminator, which the checks below
  // would accept as address 0.
  if (text.empty()) return std::nullopt;
  // strtoul sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for this call's.
  errno = 0;
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  // *end catches trailing text, as in "0xC2x". The signs need their own test because strtoul
  // accepts them and negates a "-" number in unsigned arithmetic.
  if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+') return std::nullopt;
  // The range is checked before the cast, which would cut 0x1C2 down to a valid-looking 0xC2. So
  // 0xC2 passes, 0xC3 fails as odd and 0x100 fails as too large.
  if (value > 0xFE || value % 2 != 0) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Rounds to the nearest millisecond: "2.5" gives 2500 and "0.0004" gives 0. An empty result means
// the text was refused; zero seconds is a valid duration.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan". A NaN would slip through the range test below, since both
  // of its comparisons are false.
  if (errno != 0 || *end != '\0' || !std::isfinite(seconds)) return std::nullopt;
  if (seconds < 0 || seconds > kLongestRunSeconds) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// Good for one Parse call: index_ and result_ carry the state of that pass and are never reset.
class ArgParser {
 public:
  explicit ArgParser(const std::vector<std::string>& args) : args_(args) {}

  ParsedArgs Parse() {
    bool tunerGiven = false;
    bool geometryGiven = false;
    // The first help, version or error ends the pass and later arguments are not looked at:
    // "--help --bogus" shows the help, "--bogus --help" reports the unknown argument.
    while (index_ < args_.size() && result_.action == ParsedArgs::Action::kRun) {
      std::string name = args_[index_++];
      std::optional<std::string> inlineValue;
      // Splits at the first '=', so "--keys=a=b" becomes the name "--keys" and the value "a=b". An
      // argument without leading "--" stays whole.
      if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      if (name == "--help" || name == "-h") {
        result_.action = ParsedArgs::Action::kHelp;
      } else if (name == "--version") {
        result_.action = ParsedArgs::Action::kVersion;
      } else if (name == "--verbose" || name == "-v") {
        result_.options.verbose = true;
      } else if (name == "--plugin") {
        // When Value returns nothing it has already recorded the error, so the branches need no
        // else. Plugins accumulate in order; for the other options with a value, a repeated option
        // replaces the earlier value.
        if (auto v = Value(name, inlineValue)) result_.options.plugins.push_back(*v);
      } else if (name == "--keys") {
        if (auto v = Value(name, inlineValue)) result_.options.keys = *v;
      } else if (name == "--run-for") {
        if (auto v = Value(name, inlineValue)) {
          result_.options.runFor = ParseSeconds(*v);
          if (!result_.options.runFor)
            Fail("--run-for takes a number of seconds (0 to 10000000), not '" + *v + "'");
        }
      } else if (name == "--tuner") {
        if (auto v = Value(name, inlineValue)) {
          tunerGiven = true;
          // "none" and an unreadable address both leave the tuner empty, so the text is compared
          // again below to tell a choice from a mistake.
          result_.options.tuner = *v == "none" ? std::nullopt : ParseAddress(*v);
          if (*v != "none" && !result_.options.tuner)
            Fail("--tuner takes an even 8-bit address such as 0xC2, or none; not '" + *v + "'");
        }
      } else if (name == "--window") {
        result_.options.window = true;
      } else if (name == "--geometry") {
        if (auto v = Value(name, inlineValue)) {
          // Options.geometry has a default, so its value cannot show whether the option was used;
          // CheckCombination needs this flag for that.
          geometryGiven = true;
          if (auto g = ParseGeometry(*v))
            result_.options.geometry = *g;
          else
            Fail("--geometry takes WxH or WxH+X+Y, such as 720x576+0+0; not '" + *v + "'");
        }
      } else if (name == "--i2c-dev") {
        if (auto v = Value(name, inlineValue)) {
          result_.options.i2cDev = *v;
          // An empty i2cDev means the simulated card, so "--i2c-dev=" must be an error here or it
          // would quietly select that card. The path options below refuse an empty value for the
          // same reason.
          if (v->empty()) Fail("--i2c-dev needs a device path such as /dev/i2c-1");
        }
      } else if (name == "--radio") {
        if (auto v = Value(name, inlineValue)) {
          result_.options.radio = *v;
          if (v->empty()) Fail("--radio needs a device path such as /dev/radio0");
        }
      } else if (name == "--on-air") {
        if (auto v = Value(name, inlineValue)) {
          result_.options.onAir = *v;
          if (v->empty()) Fail("--on-air needs a file that lists the stations on the air");
        }
      } else if (name == "--audio") {
        if (auto v = Value(name, inlineValue)) {
          result_.options.audio = *v;
          // Empty stands for the radio's own sound card, which is chosen by leaving the option
          // out, not by giving it an empty value.
          if (v->empty()) Fail("--audio needs an ALSA capture device such as hw:1,0, or none");
        }
      } else if (name == "--audio-out") {
        if (auto v = Value(name, inlineValue)) {
          audioOutGiven_ = true;
          result_.options.audioOut = *v;
          if (v->empty()) Fail("--audio-out needs an ALSA playback device such as default");
        }
      } else {
        Fail("unknown argument '" + name + "'");
      }
    }
    // Skipped after help, version or an error: help needs no --plugin, and a second Fail would
    // replace the first message.
    if (result_.action == ParsedArgs::Action::kRun) CheckCombination(tunerGiven, geometryGiven);
    return result_;
  }

 private:
  // Yields the text after '=' if there was one, even when empty ("--keys=" forwards nothing), else
  // consumes the next argument. That argument is taken as it stands, leading dashes included.
  std::optional<std::string> Value(const std::string& name,
                                   const std::optional<std::string>& inlineValue) {
    if (inlineValue) return inlineValue;
    if (index_ < args_.size()) return args_[index_++];
    Fail(name + " needs a value");
    return std::nullopt;
  }

  // Reports the first conflict found, since result_.error holds a single message. The tests for
  // --tuner and --geometry use the flags, so "--tuner 0xC2" conflicts with --i2c-dev although it
  // merely repeats the default. For --audio-out, "--audio none" counts as no sound even with
  // --radio, while an unset --audio is enough when --radio is given.
  void CheckCombination(bool tunerGiven, bool geometryGiven) {
    if (result_.options.plugins.empty())
      Fail("no module given: use --plugin PATH");
    else if (geometryGiven && !result_.options.window)
      Fail("--geometry describes the TV window; it needs --window");
    else if (tunerGiven && !result_.options.i2cDev.empty())
      Fail("--tuner describes the simulated card; it cannot go with --i2c-dev");
    else if (!result_.options.radio.empty() && !result_.options.i2cDev.empty())
      Fail("--radio tunes the simulated card's tuner; it cannot go with --i2c-dev");
    else if (!result_.options.onAir.empty() && !result_.options.i2cDev.empty())
      Fail("--on-air is the simulated card's band; it cannot go with --i2c-dev");
    else if (!result_.options.onAir.empty() && !result_.options.radio.empty())
      Fail("--on-air is the simulated card's band; with --radio the device receives");
    else if (audioOutGiven_ && (result_.options.audio == "none" ||
                               (result_.options.audio.empty() && result_.options.radio.empty())))
      Fail("--audio-out says where the card's sound goes; it needs --audio DEVICE or --radio");
  }

  // Does not leave the caller: the current branch runs on, and the loop stops at its next test of
  // the action.
  void Fail(std::string message) {
    result_.action = ParsedArgs::Action::kError;
    result_.error = std::move(message);
  }

  // A reference, so the caller's vector must outlive the parser; ParseArgs ensures this by using
  // the parser within one expression.
  const std::vector<std::string>& args_;
  size_t index_ = 0;
  // audioOut starts as "default", so the text alone cannot tell an explicit "--audio-out default"
  // from no option.
  bool audioOutGiven_ = false;
  ParsedArgs result_;
};

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args) { return ArgParser(args).Parse(); }

std::string VersionText() { return "vidora-host " VIDORA_HOST_VERSION "\n"; }

// A raw literal, printed exactly as laid out here. Nothing in it is computed, so a changed default
// such as kDefaultTunerAddress has to be changed in this text too.
std::string UsageText() {
  return R"(Usage: vidora-host --plugin PATH [--plugin PATH ...] [options]

Loads each module, hands it the card's services (PLINIT), forwards keys to every
module (PLPRESS) and, at the end, calls PLDONE and unloads the modules.

Keys come from standard input: from a terminal, each key as you press it (Ctrl-C
ends); from a pipe or a file, byte by byte until its end, which ends the host.

Options:
  --plugin PATH       load the module at PATH (several may be given); a bare name
                      is the file in the current directory, else the installed
                      module in lib/vidora/ ("fmbridge" or "fmbridge.so")
  --keys TEXT         forward the bytes of TEXT after start-up instead of reading
                      standard input; the host then runs until a signal or --run-for
  --run-for SECONDS   end after SECONDS (a decimal number)
  --tuner ADDR        simulated card: the PLL tuner answers at ADDR, an 8-bit address
                      (default 0xC2); --tuner none: nothing answers on the bus
  --i2c-dev DEVICE    use a real I2C adapter (/dev/i2c-N) instead of the simulated card;
                      the modules' 8-bit addresses are sent as 7-bit (shifted right);
                      it must offer SMBus read byte and write byte data (I2C_FUNCS)
  --radio DEVICE      the simulated card's tuner drives a V4L2 radio receiver
                      (/dev/radioN): each tuning's frequency and mute go to the device
  --on-air FILE       what the simulated card receives: one station a line,
                      MHZ SIGNAL [stereo|mono] [NAME [| TEXT]], e.g.
                      95.50 80 stereo INTER | Le journal de 8 h
                      (signal in percent; a frequency not listed has signal 0)
  --audio DEVICE      copy the card's sound from the ALSA capture device DEVICE (such
                      as hw:1,0; arecord -l lists them) to --audio-out, muted and
                      unmuted with the tuner; with --radio the radio's own sound card
                      is found by itself; --audio none: no sound
  --audio-out DEVICE  where the sound goes (default: ALSA's default, on a desktop the
                      sound server)
  --verbose           print every bus transaction
  --window            open the TV window on $DISPLAY: a test card whose window id every
                      module receives (PLINIT's hwnd) and whose key presses go to every
                      module (the character as key, the X keycode's low byte as skey);
                      closing it ends the host as SIGTERM does
  --geometry WxH+X+Y  the TV window's size and place (default 720x576+0+0)
  --help              print this text
  --version           print the version

The simulated tuner prints a line after each divider write, for example
  tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)
and with --radio what the device reports after the tuning, for example
  tuner 0xc2: 101.70 MHz unmuted (radio /dev/radio0: 101.700 MHz, signal 100%, stereo)
A frequency outside the device's range is not sent; a line names it and the range.

After every tuning the host publishes what the tuner has (frequency, mute, and
with --radio or --on-air signal, stereo and the station's RDS) in the file
SOCKET.tuner.PID beside the pipe's socket, in the pipe directory; it removes
the file when it ends. vidora-host(1) describes the file.

Exit codes:
  0  normal end (end of input, SIGINT, SIGTERM, SIGHUP, --run-for)
  1  the host itself failed, or (--window) the X display went away: the host
     says "lost the X display", and ends once every module is done
  2  bad arguments, a module that cannot be loaded or lacks an entry point, an
     I2C device that cannot be opened, is not an I2C adapter or lacks a function
     the host needs, a band (--on-air) that cannot be read or has a bad line,
     or (--window) no X display, or the window's own object
     (lib/vidora-host/tv-window.so beside the host's bin/) missing or not its own
  3  (--radio) the radio device is missing, busy, not permitted, or not a V4L2
     radio receiver
  4  (--audio, --audio-out, or the radio's own sound card) a sound device that is
     missing, busy, not a capture (or playback) device, or has no sample format
     the sound loop converts
)";
}

}  // namespace vhost
