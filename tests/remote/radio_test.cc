// The interactive radio: what each key does to the frequency, the mute and the typed entry,
// and what the screen shows.
#include "radio.h"

#include <gtest/gtest.h>

#include "render.h"

namespace fmremote {
namespace {

// Gives back only the last key's action; the earlier ones are overwritten, though every key's
// effect stays in the state. Each call decodes its own bytes, so an escape sequence has to be
// whole within one string.
RadioAction Press(RadioState& state, const std::string& bytes) {
  RadioAction last = RadioAction::None;
  for (const KeyEvent& key : DecodeKeys(bytes)) last = ApplyKey(state, key);
  return last;
}

TEST(Radio, StepsTuneBy50kHzAnd1MHzWithoutDrift) {
  RadioState state;
  state.hundredths = 10170;
  EXPECT_EQ(Press(state, "\x1b[A"), RadioAction::Tune);
  EXPECT_EQ(state.hundredths, 10175);
  EXPECT_TRUE(state.tuned);
  Press(state, "\x1b[B\x1b[B");
  EXPECT_EQ(state.hundredths, 10165);
  Press(state, "\x1b[5~");
  EXPECT_EQ(state.hundredths, 10265);
  Press(state, "\x1b[6~\x1b[6~");
  EXPECT_EQ(state.hundredths, 10065);
  // The climb peaks at 10065 + 1000 * 5 = 15065, well inside the range, so no step is cut short at
  // a limit and the way down must land exactly on the start.
  for (int i = 0; i < 1000; ++i) Press(state, "\x1b[A");
  for (int i = 0; i < 1000; ++i) Press(state, "\x1b[B");
  EXPECT_EQ(state.hundredths, 10065);
  EXPECT_DOUBLE_EQ(StateMHz(state), 100.65);
}

TEST(Radio, StepsStopAtTheTunersRange) {
  RadioState low;
  // A full step would give 5950, below the floor: the result is the limit itself, not a refused
  // step. At the top, 89999 + 5 = 90004 likewise ends at 90000.
  low.hundredths = 6050;
  Press(low, "\x1b[6~");
  EXPECT_EQ(low.hundredths, 6000);
  Press(low, "\x1b[B");
  EXPECT_EQ(low.hundredths, 6000);
  RadioState high;
  high.hundredths = 89999;
  Press(high, "\x1b[A");
  EXPECT_EQ(high.hundredths, 90000);
}

TEST(Radio, MuteTogglesAndIsSentWithTheFrequency) {
  RadioState state;
  // The frequency is unchanged, yet the action is still Tune, since the mute goes out together
  // with the frequency.
  EXPECT_EQ(Press(state, "m"), RadioAction::Tune);
  EXPECT_TRUE(state.muted);
  EXPECT_EQ(Press(state, "M"), RadioAction::Tune);
  EXPECT_FALSE(state.muted);
}

// One row of the typed-entry table; the action is the one the last key gave.
struct Entry {
  std::string typed;
  RadioAction action;
  int hundredths;  // after the keys; the start is 100.00
  bool noted;      // a refusal is shown
};

TEST(Radio, TypedFrequencyTunesOnEnterOnly) {
  // The backspace row goes 1017, 101, then 101.7. In the long row 11 characters are typed and the
  // first 8, 101.7000, still mean 10170. In the last row the step counts from the tuned 10000,
  // giving 10005, not from the 99.5 being typed.
  const std::vector<Entry> cases = {
      {"101.7\r", RadioAction::Tune, 10170, false},
      {"88\r", RadioAction::Tune, 8800, false},
      {"101.7", RadioAction::None, 10000, false},            // not yet confirmed
      {"1017\x7f.7\r", RadioAction::Tune, 10170, false},      // backspace corrects
      {"101.7\x1b", RadioAction::None, 10000, false},         // Esc cancels
      {"\r", RadioAction::None, 10000, false},                // nothing typed
      {"1..2\r", RadioAction::None, 10000, true},             // not a number
      {"50\r", RadioAction::None, 10000, true},               // outside the range
      {"101.7000000\r", RadioAction::Tune, 10170, false},     // typing stops at 8 characters
      {"99.5\x1b[A", RadioAction::Tune, 10005, false},        // a step drops the entry
  };
  for (const Entry& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    RadioState state;
    EXPECT_EQ(Press(state, c.typed), c.action);
    EXPECT_EQ(state.hundredths, c.hundredths);
    EXPECT_EQ(!state.note.empty(), c.noted);
  }
}

// Deliberately not in frequency order: the tests below expect n and p to go 88.20, 95.00, 101.70.
// The dereference relies on this text parsing.
StationList ThreeStations() {
  return *ParseStations("101.7 Radio Nord\n88.2 France Inter\n95 Radio Sud\n", "stations").list;
}

TEST(Radio, StartsFromTheStateFileAndStepsThroughTheStationsWithNAndP) {
  RadioState fresh = StartingState(std::nullopt, ThreeStations(), "stations");
  EXPECT_FALSE(fresh.tuned);
  EXPECT_EQ(Press(fresh, "p"), RadioAction::Tune);  // nothing current: the first station
  EXPECT_EQ(fresh.hundredths, 8820);

  // 90.00 is no station's frequency, so n has to find the next one above it, 95.00, rather than
  // count from a current entry.
  RadioState state = StartingState(Tuning{9000, true}, ThreeStations(), "stations");
  EXPECT_TRUE(state.tuned);
  EXPECT_TRUE(state.muted);
  EXPECT_EQ(state.hundredths, 9000);
  EXPECT_EQ(Press(state, "n"), RadioAction::Tune);
  EXPECT_EQ(state.hundredths, 9500);
  EXPECT_TRUE(state.muted);  // a station keeps the mute
  EXPECT_EQ(ShownStation(state), "Radio Sud");
  // From 95.00 the first key reaches 101.70 and the second goes past the end to 88.20; P then
  // wraps the other way.
  Press(state, "nN");
  EXPECT_EQ(state.hundredths, 8820);  // wrapped
  Press(state, "P");
  EXPECT_EQ(state.hundredths, 10170);
  // One step to 101.75 matches no station exactly, so no name is shown.
  Press(state, "\x1b[A");
  EXPECT_EQ(ShownStation(state), "");

  RadioState none = StartingState(Tuning{9000, false}, StationList(), "/x/stations");
  EXPECT_EQ(Press(none, "n"), RadioAction::None);
  EXPECT_NE(none.note.find("no stations"), std::string::npos) << none.note;
  EXPECT_EQ(none.hundredths, 9000);
}

TEST(Screen, ShowsTheStationsNameAndFitsTheTerminal) {
  RadioState state = StartingState(Tuning{10170, false}, ThreeStations(), "stations");
  std::vector<std::string> lines = RenderScreen(state, ModuleStatus::OnLine);
  EXPECT_NE(lines[0].find("101.70 MHz  unmuted  Radio Nord"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("n/p station"), std::string::npos);
  // Lines stay one short of the width given. The size counts bytes, which is never less than the
  // number of characters.
  for (const std::string& line : RenderScreen(state, ModuleStatus::OnLine, 30))
    EXPECT_LE(line.size(), 29u) << line;
  // The expected text is 8 characters in 9 bytes, so a cut by bytes would split the last letter.
  // The literal is in two pieces because d is a hex digit and would be taken into the escape
  // before it.
  EXPECT_EQ(FitToWidth("Radio S\xc3\xbc" "d", 8), "Radio S\xc3\xbc");  // whole characters
  EXPECT_EQ(FitToWidth("abc", 8), "abc");
}

TEST(Radio, QuitsOnQ) {
  RadioState state;
  EXPECT_EQ(Press(state, "q"), RadioAction::Quit);
  EXPECT_EQ(Press(state, "Q"), RadioAction::Quit);
}

TEST(Screen, ShowsFrequencyMuteAndWhetherTheModuleIsOnLine) {
  RadioState state;
  state.hundredths = 10170;
  state.tuned = true;
  std::vector<std::string> lines = RenderScreen(state, ModuleStatus::OnLine);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("101.70 MHz"), std::string::npos);
  EXPECT_NE(lines[0].find("unmuted"), std::string::npos);
  EXPECT_NE(lines[0].find("module on-line"), std::string::npos);
  state.muted = true;
  state.entry = "99";
  lines = RenderScreen(state, ModuleStatus::Silent);
  // The leading space matters: "unmuted" also contains "muted".
  EXPECT_NE(lines[0].find(" muted"), std::string::npos);
  EXPECT_NE(lines[0].find("module off-line"), std::string::npos);
  EXPECT_NE(lines[1].find("99_"), std::string::npos);
  EXPECT_NE(RenderScreen(state, ModuleStatus::Waiting)[0].find("waiting"), std::string::npos);
}

TEST(Screen, RedrawReplacesTheBlockInPlace) {
  std::vector<std::string> lines = {"a", "b", "c"};
  // With nothing drawn before, there is no move up. No line break follows the last line, so the
  // cursor stays on it, and a redraw of 3 lines goes up only 2.
  EXPECT_EQ(RedrawBytes(lines, 0), "\r\x1b[2Ka\r\n\r\x1b[2Kb\r\n\r\x1b[2Kc");
  EXPECT_EQ(RedrawBytes(lines, 3), "\x1b[2A\r\x1b[2Ka\r\n\r\x1b[2Kb\r\n\r\x1b[2Kc");
}

}  // namespace
}  // namespace fmremote
