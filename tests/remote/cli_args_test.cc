// The command line: every accepted form and every refusal, as a table.
#include "cli_args.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace fmremote {
namespace {

// Lets the tests write arguments as a braced list. The vector is gone by the time the outcome is
// read; the literals behind its views live on.
ParseOutcome Parse(std::vector<std::string_view> args) { return ParseArgs(args); }

// What a good line must parse to. Rows that give no frequency expect mhz 0, and those without
// --timeout expect the default of 5 seconds.
struct Accepted {
  std::vector<std::string_view> args;
  Command command;
  double mhz;
  bool muted;
  double timeout;
};

// Options may stand before, between or after the command's own words, and a value may follow its
// option as the next argument or after an equals sign. The rows with 60 and 900.00 pin both ends
// of the tuner's range as accepted; 59.99 and 900.01 are in the table of refusals.
TEST(CliArgs, AcceptsEachCommandWithItsOptionsInAnyOrder) {
  const std::vector<Accepted> cases = {
      {{}, Command::Interactive, 0, false, 5},
      {{"--timeout", "2.5"}, Command::Interactive, 0, false, 2.5},
      {{"tune", "101.7"}, Command::Tune, 101.7, false, 5},
      {{"tune", "99.5", "--muted"}, Command::Tune, 99.5, true, 5},
      {{"--muted", "tune", "99.5"}, Command::Tune, 99.5, true, 5},
      {{"tune", "--timeout=0.5", "88"}, Command::Tune, 88, false, 0.5},
      {{"tune", "60"}, Command::Tune, 60, false, 5},
      {{"tune", "900.00"}, Command::Tune, 900, false, 5},
      {{"tune", "1.017e2"}, Command::Tune, 101.7, false, 5},
      {{"status"}, Command::Status, 0, false, 5},
      {{"status", "--timeout", "1"}, Command::Status, 0, false, 1},
      {{"--help"}, Command::Help, 0, false, 5},
      {{"tune", "bogus", "-h"}, Command::Help, 0, false, 5},  // help wins over a bad line
      {{"help"}, Command::Help, 0, false, 5},                 // as --help
      {{"tune", "-inf"}, Command::Tune, 0, false, 5},         // spelt as a number: no option
      // A unit after the figure, joined or not, as the stations file takes it.
      {{"tune", "101.7MHz"}, Command::Tune, 101.7, false, 5},
      {{"tune", "101.7", "MHz"}, Command::Tune, 101.7, false, 5},
      {{"tune", "88.2", "mhz", "--muted"}, Command::Tune, 88.2, true, 5},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = Parse(c.args);
    // The options are dereferenced below, so a refused line has to stop the test here; rows after
    // it are then not tried.
    ASSERT_TRUE(outcome.options.has_value()) << outcome.error;
    EXPECT_EQ(outcome.options->command, c.command);
    // Equal within four units in the last place, enough for spellings such as 1.017e2 to count as
    // 101.7.
    EXPECT_DOUBLE_EQ(outcome.options->mhz, c.mhz);
    EXPECT_EQ(outcome.options->muted, c.muted);
    EXPECT_DOUBLE_EQ(outcome.options->timeoutSeconds, c.timeout);
    EXPECT_TRUE(outcome.error.empty());
  }
}

// The second field is a fragment the message must contain, not the whole message, so the wording
// around it can change freely. An empty fragment would match any message.
struct Refused {
  std::vector<std::string_view> args;
  std::string_view errorMentions;
};

// Many rows sit right beside an accepted form. 900.01 is one hundredth past the top of the range,
// -101.7 is read as a number out of range while -x is an unknown option, and 0.001 is above 0 yet
// too small for a step counted in hundredths of a MHz. An option that belongs to another command
// is refused even though it is spelt correctly.
TEST(CliArgs, RefusesBadLinesWithAMessageNamingTheCulprit) {
  const std::vector<Refused> cases = {
      {{"tune"}, "needs a frequency in MHz or a station's name"},
      {{"tune", ""}, "needs a frequency in MHz or a station's name"},
      {{"tune", "59.99"}, "outside the tuner's range"},
      {{"tune", "900.01"}, "outside the tuner's range"},
      {{"tune", "-101.7"}, "outside the tuner's range"},
      {{"tune", "101.7", "99.5"}, "one frequency"},
      {{"tune", "101.7", "MHz", "x"}, "one frequency, got also 'x'"},
      {{"tune", "1000MHz"}, "'1000' MHz is outside the tuner's range"},
      {{"status", "now"}, "takes no argument"},
      {{"status", "--muted"}, "--muted goes with the tune"},
      {{"--muted"}, "--muted goes with the tune"},
      {{"play"}, "unknown command 'play'"},
      {{"-v"}, "unknown option '-v'"},  // not a command, and not a number
      {{"tune", "101.7", "-x"}, "unknown option '-x'"},
      {{"next", "now"}, "next takes no argument, got 'now'"},
      {{"prev", "1"}, "prev takes no argument"},
      {{"mute", "--muted"}, "--muted goes with the tune"},
      {{"unmute", "x"}, "takes no argument"},
      {{"stations", "all"}, "takes no argument"},
      {{"mpris", "x"}, "takes no argument"},
      {{"up", "0"}, "above 0"},
      {{"up", "-0.1"}, "above 0"},
      {{"down", "abc"}, "not 'abc'"},
      {{"down", "841"}, "up to 840"},
      {{"up", "0.001"}, "below the remote's 0.01 MHz"},
      {{"up", "1", "2"}, "one step"},
      {{"up", "--muted"}, "--muted goes with the tune"},
      {{"tune", "101.7", "--mute"}, "unknown option '--mute'"},
      {{"--timeout"}, "needs a number"},
      {{"--timeout", "0"}, "above 0"},
      {{"--timeout", "-1"}, "above 0"},
      {{"--timeout", "soon"}, "'soon'"},
      {{"--timeout=inf"}, "'inf'"},
      {{"--timeout", "1e9"}, "86400"},
      {{"lirc", "x"}, "lirc takes no argument"},
      {{"lirc", "--lircrc"}, "--lircrc needs a path"},
      {{"lirc", "--lircrc="}, "--lircrc needs a path, not an empty word"},
      {{"--lirc-socket"}, "--lirc-socket needs a path"},
      {{"--lirc-socket", "/s"}, "--lirc-socket goes with the lirc command"},
      {{"next", "--lircrc", "rc"}, "--lircrc goes with the lirc command"},
      {{"tune", "101.7", "--lircrc=rc"}, "--lircrc goes with the lirc command"},
      {{"--lircrcx", "lirc"}, "unknown option '--lircrcx'"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = Parse(c.args);
    EXPECT_FALSE(outcome.options.has_value());
    EXPECT_NE(outcome.error.find(c.errorMentions), std::string::npos) << outcome.error;
  }
}

// Both options take their value either way, before or after the command word, and a path with a
// space stays whole because it is one argument. The row with --timeout checks that a general
// option can stand among them without being taken for a path.
TEST(CliArgs, LircTakesItsLircrcAndItsSocket) {
  struct Lirc {
    std::vector<std::string_view> args;
    std::string lircrc, socket;
  };
  const std::vector<Lirc> cases = {
      {{"lirc"}, "", ""},
      {{"lirc", "--lircrc", "my rc"}, "my rc", ""},
      {{"--lirc-socket=/run/x", "lirc", "--lircrc=rc"}, "rc", "/run/x"},
      {{"lirc", "--timeout", "2", "--lirc-socket", "s"}, "", "s"},
  };
  for (const Lirc& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = Parse(c.args);
    ASSERT_TRUE(outcome.options.has_value()) << outcome.error;
    EXPECT_EQ(outcome.options->command, Command::Lirc);
    EXPECT_EQ(outcome.options->lircrc, c.lircrc);
    EXPECT_EQ(outcome.options->lircSocket, c.socket);
  }
}

// The default step is the tuner's own, 0.05 MHz, as the interactive radio's Up and Down.
struct Stepped {
  // Steps are whole hundredths of a MHz. Commands that take no step still expect the default one,
  // so the field is filled in whatever the command.
  std::vector<std::string_view> args;
  Command command;
  int step;
};

// The step is rounded to the nearest hundredth: 0.126 MHz is 12.6 hundredths and becomes 13. The
// largest, 840 MHz, is as wide as the range from 60 to 900 and gives 84000. The last rows fix the
// precedence: --version replaces a command already given, and --help wins over --version.
TEST(CliArgs, EachCommandOfTheRadio) {
  const std::vector<Stepped> cases = {
      {{"up"}, Command::Up, kDefaultStepHundredths},           {{"up", "0.1"}, Command::Up, 10},
      {{"down"}, Command::Down, kDefaultStepHundredths},       {{"down", "1"}, Command::Down, 100},
      {{"down", "840"}, Command::Down, 84000}, {{"up", "0.126"}, Command::Up, 13},
      {{"next"}, Command::Next, kDefaultStepHundredths},       {{"prev"}, Command::Previous, kDefaultStepHundredths},
      {{"previous"}, Command::Previous, kDefaultStepHundredths}, {{"mute"}, Command::Mute, kDefaultStepHundredths},
      {{"unmute"}, Command::Unmute, kDefaultStepHundredths},   {{"stations"}, Command::Stations, kDefaultStepHundredths},
      {{"status"}, Command::Status, kDefaultStepHundredths},   {{"mpris"}, Command::Mpris, kDefaultStepHundredths},
      {{"--version"}, Command::Version, kDefaultStepHundredths}, {{"next", "--version"}, Command::Version, kDefaultStepHundredths},
      {{"--version", "--help"}, Command::Help, kDefaultStepHundredths},
  };
  for (const Stepped& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = Parse(c.args);
    ASSERT_TRUE(outcome.options.has_value()) << outcome.error;
    EXPECT_EQ(outcome.options->command, c.command);
    EXPECT_EQ(outcome.options->stepHundredths, c.step);
  }
}

// What is not a number names a station, in one argument or several.
TEST(CliArgs, TuneTakesAStationsNameForAnythingNotANumber) {
  // Several words are joined by one space into a single name. MHz is dropped as a unit only after
  // a figure, so on its own or after a word it stays part of the name. A leading digit does not
  // make a number either: 1Live must be read whole to be one. Spellings that a general number
  // parser might take, such as nan, inf and 0x65, are names here too.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"tune", "nord"}, "nord"},
      {{"tune", "Radio", "Nord"}, "Radio Nord"},
      {{"tune", "Radio Nord"}, "Radio Nord"},
      {{"tune", "101,7"}, "101,7"},  // a decimal comma is no number: the lookup will say so
      {{"tune", "MHz"}, "MHz"},
      {{"tune", "Radio", "MHz"}, "Radio MHz"},
      {{"tune", "nan"}, "nan"},
      {{"tune", "inf"}, "inf"},
      {{"tune", "0x65"}, "0x65"},
      {{"tune", "1e999"}, "1e999"},  // overflows a double
      {{"tune", "1Live", "--muted"}, "1Live"},
  };
  for (const auto& [args, station] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ParseOutcome outcome = Parse(args);
    ASSERT_TRUE(outcome.options.has_value()) << outcome.error;
    EXPECT_EQ(outcome.options->command, Command::Tune);
    EXPECT_EQ(outcome.options->station, station);
  }
  // A name and --muted do not get in each other's way, and a frequency leaves the station empty,
  // so a caller can tell the two forms apart.
  EXPECT_TRUE(Parse({"tune", "1Live", "--muted"}).options->muted);
  EXPECT_TRUE(Parse({"tune", "101.7"}).options->station.empty());
}

// The expected values are in the order from, to, step, dwell, threshold, save, the first three in
// hundredths of a MHz: 64 becomes 6400 and a step of 0.1 becomes 10. A bare scan must give exactly
// a default ScanOptions. In the last row both 88.01 and 88.04 come out as 8800, so a range may
// shrink to one frequency and still be accepted; a dwell of 0 and a threshold of 100 are the
// limits that still pass.
TEST(CliArgs, ScanTakesARangeAndItsOwnOptions) {
  struct Case {
    std::vector<std::string_view> args;
    ScanOptions scan;
  } cases[] = {
      {{"scan"}, {}},
      {{"scan", "64", "108", "--step", "0.1", "--dwell", "120", "--threshold", "30", "--save"},
       {6400, 10800, 10, 120, 30, true}},
      {{"--dwell=0", "scan", "--threshold=100", "88.01", "88.04"}, {8800, 8800, 5, 0, 100, false}},
  };
  for (const Case& c : cases) {
    ParseOutcome parsed = Parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->command, Command::Scan);
    // A reference into parsed, good until the end of this pass.
    const ScanOptions& got = parsed.options->scan;
    EXPECT_EQ(got.fromHundredths, c.scan.fromHundredths);
    EXPECT_EQ(got.toHundredths, c.scan.toHundredths);
    EXPECT_EQ(got.stepHundredths, c.scan.stepHundredths);
    EXPECT_EQ(got.dwellMs, c.scan.dwellMs);
    EXPECT_EQ(got.thresholdPercent, c.scan.thresholdPercent);
    EXPECT_EQ(got.save, c.scan.save);
  }
  // Hides the struct of the same name above for the rest of this test. Here the message is
  // compared whole, so any change to its wording has to be made in these rows as well.
  struct Refused {
    std::vector<std::string_view> args;
    const char* error;
  } refused[] = {
      {{"scan", "88"}, "scan takes a range, FROM and TO in MHz, or none; e.g. fmremote scan 87.5 108"},
      {{"scan", "108", "88"}, "scan goes up: FROM '108' is above TO '88'"},
      {{"scan", "50", "88"}, "'50' MHz is outside the tuner's range, 60 to 900 MHz"},
      {{"scan", "--step", "0"}, "--step takes a step in MHz from 0.01 up to 840, like 0.1; not '0'"},
      {{"scan", "--dwell", "1.5"}, "--dwell takes whole milliseconds from 0 up to 10000; not '1.5'"},
      {{"scan", "--dwell"}, "--dwell needs a value"},
      {{"scan", "--threshold", "101"}, "--threshold takes a whole percentage from 0 to 100; not '101'"},
      {{"tune", "95", "--save"}, "--save goes with the scan command"},
      {{"--dwell", "10"}, "--dwell goes with the scan command"},
  };
  // A step of 0 and a threshold of 101 are just outside their limits, and 1.5 shows that a dwell
  // must be a whole number. The last two rows give scan's options to another command and to no
  // command at all.
  for (const Refused& r : refused) {
    ParseOutcome parsed = Parse(r.args);
    EXPECT_FALSE(parsed.options) << r.error;
    EXPECT_EQ(parsed.error, r.error);
  }
}

TEST(CliArgs, HelpListsEveryExitCodeAndSaysWhatTheRemoteCannotKnow) {
  std::string help = UsageText("/run/user/1000/vidora-pipes");
  // The code is looked for with two spaces on each side, as it stands in the help's table, so a
  // digit inside some other number does not count. Since the loop runs over kExitCodes, a code
  // added there is checked without touching this test.
  for (const ExitCodeText& exit : kExitCodes)
    EXPECT_NE(help.find("  " + std::to_string(exit.code) + "  "), std::string::npos) << exit.code;
  EXPECT_NE(help.find("a host that publishes nothing, fmremote knows only what it sent"),
            std::string::npos);
  size_t start = 0;
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    // The width is counted in bytes and without the newline, so a letter outside ASCII would count
    // more than once.
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the program's name.
  EXPECT_EQ(VersionText().rfind("fmremote ", 0), 0u);
}

// A German locale writes 101,7; the command line must still mean 101.7 by a dot.
// Plain digits take a quicker path than other spellings; each text must come out as the one
// double (or the refusal) of the general parse, bit for bit, or a station would tune a step off.
TEST(CliArgs, NumbersOfPlainDigitsAreTheGeneralParsesVeryDoubles) {
  // The yardstick: std::from_chars ignores the locale and takes neither a leading space nor a plus
  // sign. The text has to be used up to its end, which refuses "88,05" and "0x10", where reading
  // stops at the comma and at the x. It does accept nan and inf, so isfinite turns those away.
  auto general = [](std::string_view text) -> std::optional<double> {
    double value = 0.0;
    auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || stop != text.data() + text.size() || !std::isfinite(value))
      return std::nullopt;
    return value;
  };
  // Odd spellings come first: dots missing, doubled or at either end, leading zeros, signs and
  // spaces. The long ones have 15 and 16 digits, near the size where decimal digits stop fitting a
  // double's 53 bits; 2 to the 53rd is about 9.007e15.
  std::vector<std::string> texts = {
      "88", "88.", "88.0500", "1e2", "+88", " 88.05", "88,05", "88.05 ", "", ".", ".5", "-88",
      "088.05", "88..05", "8.8.5", "0", "900", "900.000000000001", "101.70", "60.05",
      "123456789012345", "1234567890123456", "12345678.9012345", "1.23456789012345",
      "0.000000000000001", "99999999999999.9", "nan", "inf", "0x10", "88.05e0"};
  // Adds every 0.05 MHz from 60.00 to 900.00, which makes 16801 texts. They are built from
  // integers so that no rounding enters the spelling: 8805 gives 88, then 5 / 10 = 0, then 5,
  // hence "88.05".
  for (int hundredths = 6000; hundredths <= 90000; hundredths += 5)
    texts.push_back(std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
                    std::to_string(hundredths % 10));
  for (const std::string& text : texts) {
    std::optional<double> expected = general(text);
    std::optional<double> parsed = ParseNumber(text);
    // Both must accept or both refuse, before any value is compared.
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << "'" << text << "'";
    if (expected) {
      // Comparing the bits is stricter than ==, which would let 0.0 pass for -0.0.
      EXPECT_EQ(std::bit_cast<uint64_t>(*parsed), std::bit_cast<uint64_t>(*expected)) << text;
    }
  }
}

TEST(CliArgs, NumbersIgnoreTheLocalesDecimalComma) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("fmremote-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Compiles the locale into the temporary directory, so the test does not depend on which locales
  // the machine has installed. Only exit status 0 counts as built.
  bool built = testutil::Run({"localedef", {"-i", "de_DE", "-f", "UTF-8",
                                            (dir / "de_DE.UTF-8").string()}},
                             {}, std::chrono::seconds(60)).ExitStatus() == 0;
  ::setenv("LOCPATH", dir.c_str(), 1);
  // glibc looks for locales in LOCPATH, so that has to be set before this call. setlocale returns
  // null and changes nothing when it cannot find the locale.
  bool switched = built && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (switched) {
    // With a comma as the decimal sign, a parser that follows the locale would stop at the dot and
    // read 101, and would take the comma in the next line.
    EXPECT_EQ(ParseNumber("101.7"), 101.7);
    EXPECT_FALSE(ParseNumber("101,7").has_value());
    ParseOutcome outcome = Parse({"tune", "99.5"});
    ASSERT_TRUE(outcome.options.has_value());
    EXPECT_EQ(outcome.options->mhz, 99.5);
    // The locale belongs to the whole process; left German, it would reach the tests that run
    // after this one.
    std::setlocale(LC_ALL, "C");
  }
  // The directory goes before the skip below, because GTEST_SKIP returns from the test.
  std::filesystem::remove_all(dir);
  if (!switched) GTEST_SKIP() << "no de_DE locale could be built here";
}

}  // namespace
}  // namespace fmremote
