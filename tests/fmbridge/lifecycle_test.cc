// PLINIT's discovery and tuner log, the table copy, and the entry points' guards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "fakebus.h"
#include "fmbridge.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::WriteFile;

namespace {

// Log tests compare the whole file against this line plus an address line, so its double spaces
// and CR LF ending count.
const char kBannerLine[] =
    "LifeviewFly98/AverTVPhone98/PixelView/WinFast  FM-tuner plugin; 1 feb 2000;\r\n";

class Lifecycle : public ::testing::Test {
 protected:
  testutil::TempCwd cwd;
};

// One discovery run: the addresses that acknowledge a probe, and the value i2c_addr must hold
// afterwards, 0 when no probed address answers.
struct ProbeCase {
  std::set<ULONG> answering;
  ULONG expected;
  friend void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << "answering:";
    for (ULONG a : c.answering) *os << " 0x" << std::hex << a;
  }
};

class Discovery : public ::testing::TestWithParam<ProbeCase> {
 protected:
  testutil::TempCwd cwd;
};

TEST_P(Discovery, ProbesAllEightHighestFirstAndTheLowestAnswerWins) {
  fakebus::TheBus().Answer(GetParam().answering);
  PLCALLS table = fakebus::Table();
  testing::internal::CaptureStderr();
  EXPECT_EQ(PLINIT(&table, 0, 0), 0u);
  // The capture ends with fflush(NULL), which would flush the link log from this thread while
  // the link thread writes it, under stdio's lock that the race detector cannot see: the link
  // ends first. What PLINIT said is all there is to read.
  EXPECT_EQ(PLDONE(), 0u);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(fakebus::TheBus().Probes(),
            (std::vector<ULONG>{0xCE, 0xCC, 0xCA, 0xC8, 0xC6, 0xC4, 0xC2, 0xC0}));
  EXPECT_EQ(fmbridge::i2c_addr, GetParam().expected);
  EXPECT_EQ(fmbridge::Inited, 1);
  // Where nothing answered, the user is told once, with the addresses tried; else not at all.
  if (GetParam().expected == 0) {
    EXPECT_EQ(err, "fmbridge: no tuner answered at 0xce, 0xcc, 0xca, 0xc8, 0xc6, 0xc4, 0xc2 or "
                   "0xc0: tunings go nowhere\n");
  } else {
    EXPECT_EQ(err, "");
  }
}

// The last row answers only at addresses outside the probed set: 0xC3 is odd, 0xD0 too high and
// 0x60 too low, so the result is 0 as with no tuner.
INSTANTIATE_TEST_SUITE_P(
    Answers, Discovery,
    ::testing::Values(ProbeCase{{0xC6, 0xC2}, 0xC2}, ProbeCase{{0xCE}, 0xCE},
                      ProbeCase{{}, 0}, ProbeCase{{0xC0}, 0xC0},
                      ProbeCase{{0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE}, 0xC0},
                      ProbeCase{{0xC3, 0xD0, 0x60}, 0}));

TEST_F(Lifecycle, TunerLogStartsAfreshWithBannerAndAddressInCrLf) {
  WriteFile("kavtun.log", "old run\r\nNew frequency: 88.00\r\n");
  fakebus::TheBus().Answer({0xC2});
  PLCALLS table = fakebus::Table();
  PLINIT(&table, 0, 0);
  EXPECT_EQ(ReadFile("kavtun.log"), std::string(kBannerLine) + "Address: 0xc2\r\n");
}

TEST_F(Lifecycle, NoTunerLogsAddressZeroAndStillInitialises) {
  PLCALLS table = fakebus::Table();
  // Arbitrary values replace the zeros used elsewhere: neither may change the result or the log.
  EXPECT_EQ(PLINIT(&table, 0x1234, 0xFFFFFFFF), 0u);
  EXPECT_EQ(ReadFile("kavtun.log"), std::string(kBannerLine) + "Address: 0x0\r\n");
  EXPECT_EQ(fmbridge::Inited, 1);
}

TEST_F(Lifecycle, WorksFromItsOwnCopyOfTheTable) {
  fakebus::TheBus().Answer({0xC4});
  auto table = std::make_unique<PLCALLS>(fakebus::Table());
  table->Total = 0xDEADBEEF;
  PLINIT(table.get(), 0, 0);
  EXPECT_EQ(std::memcmp(&fmbridge::Pl, table.get(), sizeof(PLCALLS)), 0) << "copied whole";
  std::memset(table.get(), 0xAB, sizeof(PLCALLS));  // the host scribbles on it, then frees it
  table.reset();

  WriteFile("freq", "101.7\n");
  EXPECT_EQ(PLPRESS('F', 0), 0u);
  ASSERT_EQ(fakebus::Writes().size(), 2u);
  EXPECT_EQ(fakebus::Writes()[0].addr, 0xC4u);
}

TEST_F(Lifecycle, KeysBeforePlinitDoNothing) {
  // The frequency file is there, so its absence cannot be why nothing is sent.
  WriteFile("freq", "101.7\n");
  for (unsigned char key : {'F', 'f'}) EXPECT_EQ(PLPRESS(key, 0), 0u);
  EXPECT_TRUE(fakebus::Writes().empty());
  EXPECT_FALSE(std::filesystem::exists("kavtun.log"));
}

TEST_F(Lifecycle, OnlyFAndLowerFTune) {
  PLCALLS table = fakebus::Table();
  PLINIT(&table, 0, 0);
  WriteFile("freq", "101.7\n");
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int key = 0; key < 256; ++key) {
    for (int skey : {0, 0x21, 0xFF}) {
      size_t before = fakebus::Writes().size();
      EXPECT_EQ(PLPRESS(static_cast<unsigned char>(key), static_cast<unsigned char>(skey)), 0u);
      // Writes pile up over the whole loop, so each press is judged by the difference: 2 for
      // either letter with any of the three second arguments, 0 for the rest.
      size_t expected = (key == 'F' || key == 'f') ? 2 : 0;
      EXPECT_EQ(fakebus::Writes().size() - before, expected) << "key " << key;
    }
  }
}

TEST_F(Lifecycle, PldoneChangesNothing) {
  PLCALLS table = fakebus::Table();
  PLINIT(&table, 0, 0);
  EXPECT_EQ(PLDONE(), 0u);
  EXPECT_EQ(fmbridge::Inited, 1);
  WriteFile("freq", "99.5\n");
  PLPRESS('f', 0);
  EXPECT_EQ(fakebus::Writes().size(), 2u) << "the hotkey still tunes";
}

// A host may hand over no table, or one with services missing: nothing is called through a
// null pointer, discovery finds no tuner, and a tuning is logged but sent nowhere.
TEST_F(Lifecycle, MissingServicesAreNotCalled) {
  EXPECT_EQ(PLINIT(nullptr, 0, 0), 0u);
  EXPECT_EQ(fmbridge::i2c_addr, 0u);
  WriteFile("freq", "101.7\n");
  EXPECT_EQ(PLPRESS('F', 0), 0u);

  PLCALLS partial{};
  partial.I2CT = fakebus::Test;
  fakebus::TheBus().Answer({0xC2});
  EXPECT_EQ(PLINIT(&partial, 0, 0), 0u);
  EXPECT_EQ(fmbridge::i2c_addr, 0xC2u);
  EXPECT_EQ(PLPRESS('F', 0), 0u);
  EXPECT_NE(ReadFile("kavtun.log").find("New frequency: 101.70\r\n"), std::string::npos);
}

}  // namespace
