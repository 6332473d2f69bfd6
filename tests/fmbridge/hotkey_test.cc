// The F hotkey: the "freq" file's first line, its conversion, and when nothing is tuned.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "fakebus.h"
#include "fmbridge.h"
#include "process.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::WriteFile;

namespace {

class Hotkey : public ::testing::Test {
 protected:
  void SetUp() override {
    fakebus::TheBus().Answer({0xC2});
    PLCALLS table = fakebus::Table();
    PLINIT(&table, 0, 0);
  }
  // The frequency the press logged, or "" when it tuned nothing.
  std::string PressAndReadLoggedFrequency() {
    size_t before = fakebus::Writes().size();
    EXPECT_EQ(PLPRESS('F', 0), 0u);
    if (fakebus::Writes().size() == before) return "";
    std::string log = ReadFile("kavtun.log");
    size_t at = log.rfind("New frequency: ");
    return log.substr(at + 15, log.find('\r', at) - at - 15);
  }
  testutil::TempCwd cwd;
};

struct LineCase {
  std::string content;
  const char* logged;  // "" for no tuning
  friend void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.content.size() << " bytes, logs \"" << c.logged << '"';
  }
};

class FreqLine : public Hotkey, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FreqLine, FirstLineAsAtofReadsIt) {
  WriteFile("freq", GetParam().content);
  EXPECT_EQ(PressAndReadLoggedFrequency(), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FreqLine,
    ::testing::Values(
        LineCase{"101.7\n", "101.70"}, LineCase{"101.7", "101.70"},
        LineCase{"101.7 MHz\n99.5\n", "101.70"},  // later lines are never read
        LineCase{"101,7\n", "101.00"},            // the number ends at the comma
        LineCase{"FM 101.7\n", "60.00"},          // no number at the start: 0
        LineCase{"\n101.7\n", "60.00"},
        LineCase{" \t +1.017e2xyz\n", "101.70"},  // blanks, a sign, an exponent
        LineCase{"0x65.b3p0\n", "101.70"},        // hexadecimal, as strtod reads it
        LineCase{"inf\n", "900.00"}, LineCase{"-infinity\n", "60.00"},
        LineCase{"nan\n", ""},                    // not a number: refused
        LineCase{"99.5\r\n", "99.50"},
        LineCase{std::string(125, ' ') + "101.7\n", "60.00"},  // only 127 characters: "10"
        LineCase{std::string(122, ' ') + "101.7\n", "101.70"},
        LineCase{std::string("88.1\0junk", 9), "88.10"},
        LineCase{"", ""}));  // empty file: nothing to tune to

TEST_F(Hotkey, FreqThatIsNotARegularReadableFileTunesNothing) {
  struct Case {
    const char* what;
    void (*make)();
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"directory", [] { std::filesystem::create_directory("freq"); }},
      {"fifo without a writer", [] { mkfifo("freq", 0600); }},
      {"dangling symlink", [] { symlink("nowhere", "freq"); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("freq");
    c.make();
    EXPECT_EQ(PressAndReadLoggedFrequency(), "") << c.what;
  }
}

// Someone who may write the working directory could point "freq" anywhere; the user's own link
// in a private directory is the user's choice.
TEST_F(Hotkey, FreqThroughALinkIsReadOnlyInAPrivateWorkingDirectory) {
  WriteFile("stations", "101.7\n");
  ASSERT_EQ(symlink("stations", "freq"), 0);
  const struct {
    mode_t mode;
    const char* logged;
  } cases[] = {{0700, "101.70"}, {0770, ""}, {0777, ""}, {01777, ""}, {0700, "101.70"}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(".", c.mode), 0);
    EXPECT_EQ(PressAndReadLoggedFrequency(), c.logged) << std::oct << c.mode;
  }
}

TEST_F(Hotkey, HotkeyClearsAPendingMuteRequest) {
  fmbridge::mute = 1;
  WriteFile("freq", "101.7\n");
  PLPRESS('F', 0);
  ASSERT_EQ(fakebus::Writes().size(), 2u);
  EXPECT_EQ(fakebus::Writes()[0].second, 0xA6u);
}

TEST_F(Hotkey, FileIsReadAfreshAtEveryPress) {
  WriteFile("freq", "101.7\n");
  EXPECT_EQ(PressAndReadLoggedFrequency(), "101.70");
  WriteFile("freq", "88.3\n");
  EXPECT_EQ(PressAndReadLoggedFrequency(), "88.30");
}

// A host running in a comma-decimal locale must neither read "101.7" as 101 nor log "101,70".
TEST_F(Hotkey, HostLocaleDoesNotChangeTheConversionOrTheLog) {
  testutil::TempCwd locales;
  std::string dir = locales.Path().string();
  const testutil::Finished built = testutil::Run(
      {"localedef", {"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"}}, {}, std::chrono::seconds(60));
  ASSERT_EQ(built.ExitStatus(), 0) << "localedef (package locales) is needed: " << built.err;
  setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale really uses a decimal comma";

  std::filesystem::current_path(cwd.Path());
  WriteFile("freq", "101.7\n");
  std::string logged = PressAndReadLoggedFrequency();
  setlocale(LC_ALL, "C");
  EXPECT_EQ(logged, "101.70");
  ASSERT_EQ(fakebus::Writes().size(), 2u);
  EXPECT_EQ(fakebus::Writes()[1].second, 0xC8u);
}

}  // namespace
