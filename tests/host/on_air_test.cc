// The simulated card's band: its lines, the lines refused and why, and what a tuning receives.
#include <gtest/gtest.h>

#include "on_air.h"
#include "testutil.h"

namespace vhost {
namespace {

// Each line is parsed as a band of its own. The MHz figure becomes whole kHz, so 95.50 gives 95500
// and 104 gives 104000. Spaces and tabs both separate fields, blanks around the name are dropped,
// and with no mode word the station is not stereo.
TEST(OnAirParse, GoodLines) {
  const struct {
    const char* line;
    Station station;
  } cases[] = {
      {"95.50 80 stereo INTER | Le journal de 8 h", {95500, 80, true, "INTER", "Le journal de 8 h"}},
      {"88.2 100", {88200, 100, false, "", ""}},
      {"  101.70\t0 mono   Radio Nord  ", {101700, 0, false, "Radio Nord", ""}},
      {"104 55 stereo", {104000, 55, true, "", ""}},
      {"99.9 60 SUD|", {99900, 60, false, "SUD", ""}},
      {"90.1 70 stereophonic | x", {90100, 70, false, "stereophonic", "x"}},  // a name, not a mode
      {"107.95 30 FIP # a comment", {107950, 30, false, "FIP", ""}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto band = OnAir::Parse(c.line, "band", error);
    ASSERT_TRUE(band) << c.line << ": " << error;
    // Checked with ASSERT because the next line indexes the first station.
    ASSERT_EQ(band->Stations().size(), 1u) << c.line;
    EXPECT_EQ(band->Stations()[0], c.station) << c.line;
  }
}

TEST(OnAirParse, BadLinesAreRefusedWithFileLineAndReason) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"# band\n\nabc 80\n", "b.txt:3: 'abc' is not a frequency in MHz such as 95.50"},
      {"95.5\n", "b.txt:1: no signal after the frequency (a percentage, 0 to 100)"},
      {"95.5 101\n", "b.txt:1: '101' is not a signal in percent (0 to 100)"},
      {"95.5 -3\n", "b.txt:1: '-3' is not a signal in percent (0 to 100)"},
      {"95.5 8O\n", "b.txt:1: '8O' is not a signal in percent (0 to 100)"},
      {"0x5f 80\n", "b.txt:1: '0x5f' is not a frequency in MHz such as 95.50"},
      {"nan 80\n", "b.txt:1: 'nan' is not a frequency in MHz such as 95.50"},
      {"-95 80\n", "b.txt:1: '-95' is not a frequency in MHz such as 95.50"},
      {"95.5 80 | text\n", "b.txt:1: a text with no station name before '|'"},
      {"95.50 80 A\n95.52 10 B\n", "b.txt:2: a second station at 95.520 MHz"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so the exact comparison below cannot match a message left by an earlier
    // one.
    std::string error;
    EXPECT_FALSE(OnAir::Parse(c.text, "b.txt", error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(OnAirLoad, AMissingFileIsNamed) {
  testutil::TempDir dir;
  std::string error;
  EXPECT_FALSE(OnAir::Load((dir.Path() / "none").string(), error));
  EXPECT_EQ(error, "cannot read the band " + (dir.Path() / "none").string() +
                       ": No such file or directory");
}

// The reach is 25 kHz, edge included: 95525 is 25 from A and 75 from B, so A is received, while
// 95550 is 50 from both and gives signal 0 and an empty name.
TEST(OnAirReceive, TheNearestStationWithinHalfAStep) {
  std::string error;
  auto band = OnAir::Parse("95.50 80 stereo A | a\n95.60 40 B\n", "band", error);
  ASSERT_TRUE(band) << error;
  const struct {
    int64_t khz;
    unsigned signal;
    const char* name;
  } cases[] = {{95500, 80, "A"}, {95525, 80, "A"}, {95550, 0, ""},  // 50 kHz off: nothing
               {95575, 40, "B"}, {95600, 40, "B"}, {88000, 0, ""}};
  for (const auto& c : cases) {
    // A new state each time, so no station carries over from the tuning before.
    TunerState state;
    band->Receive(c.khz, state);
    EXPECT_EQ(state.signal, c.signal) << c.khz;
    EXPECT_EQ(state.rds.ps, c.name) << c.khz;
  }
}

}  // namespace
}  // namespace vhost
