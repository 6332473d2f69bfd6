// The command line: every accepted form and every refusal, as a table.
#include "cli_args.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fmremote {
namespace {

ParseOutcome Parse(std::vector<std::string_view> args) { return ParseArgs(args); }

struct Accepted {
  std::vector<std::string_view> args;
  Command command;
  double mhz;
  bool muted;
  double timeout;
};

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
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = Parse(c.args);
    ASSERT_TRUE(outcome.options.has_value()) << outcome.error;
    EXPECT_EQ(outcome.options->command, c.command);
    EXPECT_DOUBLE_EQ(outcome.options->mhz, c.mhz);
    EXPECT_EQ(outcome.options->muted, c.muted);
    EXPECT_DOUBLE_EQ(outcome.options->timeoutSeconds, c.timeout);
    EXPECT_TRUE(outcome.error.empty());
  }
}

struct Refused {
  std::vector<std::string_view> args;
  std::string_view errorMentions;
};

TEST(CliArgs, RefusesBadLinesWithAMessageNamingTheCulprit) {
  const std::vector<Refused> cases = {
      {{"tune"}, "needs a frequency"},
      {{"tune", "abc"}, "'abc' is not a frequency"},
      {{"tune", "101,7"}, "'101,7' is not a frequency"},  // a decimal comma is junk
      {{"tune", "101.7MHz"}, "'101.7MHz' is not"},
      {{"tune", "101.7 "}, "is not a frequency"},
      {{"tune", " 101.7"}, "is not a frequency"},
      {{"tune", ""}, "is not a frequency"},
      {{"tune", "nan"}, "'nan' is not"},
      {{"tune", "NAN"}, "is not a frequency"},
      {{"tune", "inf"}, "'inf' is not"},
      {{"tune", "-inf"}, "is not a frequency"},
      {{"tune", "infinity"}, "is not a frequency"},
      {{"tune", "0x65"}, "is not a frequency"},
      {{"tune", "1e999"}, "is not a frequency"},  // overflows a double
      {{"tune", "59.99"}, "outside the tuner's range"},
      {{"tune", "900.01"}, "outside the tuner's range"},
      {{"tune", "-101.7"}, "outside the tuner's range"},
      {{"tune", "101.7", "99.5"}, "one frequency"},
      {{"status", "now"}, "takes no argument"},
      {{"status", "--muted"}, "--muted goes with the tune"},
      {{"--muted"}, "--muted goes with the tune"},
      {{"play"}, "unknown command 'play'"},
      {{"tune", "101.7", "--mute"}, "unknown option '--mute'"},
      {{"--timeout"}, "needs a number"},
      {{"--timeout", "0"}, "above 0"},
      {{"--timeout", "-1"}, "above 0"},
      {{"--timeout", "soon"}, "'soon'"},
      {{"--timeout=inf"}, "'inf'"},
      {{"--timeout", "1e9"}, "86400"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = Parse(c.args);
    EXPECT_FALSE(outcome.options.has_value());
    EXPECT_NE(outcome.error.find(c.errorMentions), std::string::npos) << outcome.error;
  }
}

// A German locale writes 101,7; the command line must still mean 101.7 by a dot.
TEST(CliArgs, NumbersIgnoreTheLocalesDecimalComma) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("fmremote-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string command = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() +
                        " >/dev/null 2>&1";
  bool built = std::system(command.c_str()) == 0;
  ::setenv("LOCPATH", dir.c_str(), 1);
  bool switched = built && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (switched) {
    EXPECT_EQ(ParseNumber("101.7"), 101.7);
    EXPECT_FALSE(ParseNumber("101,7").has_value());
    ParseOutcome outcome = Parse({"tune", "99.5"});
    ASSERT_TRUE(outcome.options.has_value());
    EXPECT_EQ(outcome.options->mhz, 99.5);
    std::setlocale(LC_ALL, "C");
  }
  std::filesystem::remove_all(dir);
  if (!switched) GTEST_SKIP() << "no de_DE locale could be built here";
}

}  // namespace
}  // namespace fmremote
