// The divider the tuner gets, through both ways in: the hotkey's "freq" text and the link's
// record. A frequency on the 50 kHz grid tunes its own step, however its decimal form rounds
// as a double; one between two steps tunes the step below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakebus.h"
#include "fmbridge.h"
#include "link.h"
#include "lumitune.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::WriteFile;

namespace {

class Divider : public ::testing::Test {
 protected:
  void SetUp() override {
    fakebus::TheBus().Answer({0xC2});
    PLCALLS table = fakebus::Table();
    PLINIT(&table, 0, 0);
  }
  void TearDown() override { PLDONE(); }

  // The divider of the latest tuning, from the bytes on the bus; -1 if nothing was tuned. Looks
  // at the last write only: the sweep makes tens of thousands.
  static size_t WriteCount() { return fakebus::WriteCount(); }
  static int32_t Sent(size_t before) {
    std::vector<fakebus::Write> writes = fakebus::WritesSince(before);
    if (writes.size() != 2) return -1;
    return static_cast<int32_t>(writes.back().first << 8 | writes.back().second);
  }
  // F with `text` in "freq".
  static int32_t ByHotkey(const std::string& text) {
    size_t before = WriteCount();
    WriteFile("freq", text + "\n");
    EXPECT_EQ(PLPRESS('F', 0), 0u);
    return Sent(before);
  }
  // A tune record carrying `mhz`, cut from its bytes and dispatched as the link thread does.
  static int32_t ByLink(double mhz) {
    size_t before = WriteCount();
    lumitune::RecordCutter cutter;
    cutter.Feed(lumitune::EncodeRecord(lumitune::kTune, mhz), fmbridge::Dispatch);
    return Sent(before);
  }

  testutil::TempCwd cwd;
};

struct Expected {
  const char* text;
  int32_t divider;
};

// Literal dividers: (hundredths + 1070) / 5, worked out by hand.
const Expected kTable[] = {
    {"64.10", 0x05D8}, {"66.10", 0x0600},    // on the grid, but a hair below it as doubles
    {"64.35", 0x05DD}, {"66.85", 0x060F},
    {"66.05", 0x05FF}, {"101.70", 0x08C8},   // on the grid, and exact enough as doubles
    {"101.72", 0x08C8}, {"101.74", 0x08C8},  // between steps: the step below
    {"101.749999", 0x08C8}, {"101.75", 0x08C9},
    {"66.0999", 0x05FF}, {"66.1001", 0x0600},
    {"61.025", 0x059A}, {"97.3", 0x0870},
    {"60.00", 0x0586}, {"59.99", 0x0586}, {"0", 0x0586},  // clamped to the range
    {"900.00", 0x4726}, {"899.99", 0x4725}, {"1000", 0x4726},
};

TEST_F(Divider, LiteralDividersThroughTheHotkeyAndTheLink) {
  for (const Expected& e : kTable) {
    EXPECT_EQ(ByHotkey(e.text), e.divider) << "hotkey " << e.text;
    EXPECT_EQ(ByLink(std::strtod(e.text, nullptr)), e.divider) << "link " << e.text;
  }
}

// All 16,801 grid frequencies from 60.00 to 900.00 MHz, each by both ways; the log line of each
// keeps its "%.2f".
TEST_F(Divider, EveryGridFrequencyTunesItsOwnStep) {
  std::vector<std::string> wrong;
  std::string expectedLog = ReadFile("kavtun.log");
  for (int hundredths = 6000; hundredths <= 90000; hundredths += 5) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    int32_t divider = (hundredths + 1070) / 5;
    if (ByHotkey(text) != divider) wrong.push_back(std::string("hotkey ") + text);
    if (ByLink(std::strtod(text, nullptr)) != divider) wrong.push_back(std::string("link ") + text);
    for (int i = 0; i < 2; ++i) expectedLog += std::string("unmute\r\nNew frequency: ") + text + "\r\n";
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, the first " << (wrong.empty() ? "" : wrong.front());
  EXPECT_EQ(ReadFile("kavtun.log"), expectedLog);
}

}  // namespace
