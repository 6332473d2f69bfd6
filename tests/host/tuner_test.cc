// The simulated card as a module sees it: the PLL tuner's decoding, the presence test, reads,
// the chip services, --verbose, and calls from several threads at once.
#include <gtest/gtest.h>

#include <regex>

#include "host_run.h"
#include "test_paths.h"

namespace hosttest {
namespace {

// Runs the host with the probe module, typing `commands` to it; returns stdout.
std::string Drive(const std::string& commands, std::vector<std::string> extraArgs = {}) {
  TempDir dir;
  std::vector<std::string> args{"--plugin", kProbeA};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The probe collects keys until a line feed or ";" and then runs them, so each command in the
  // text needs its ending; one without it is never carried out.
  Finished run = RunHost(args, dir.Path(), commands);
  // An ASSERT cannot be used in a function that returns a value, so after a failure the output is
  // still returned and compared.
  EXPECT_EQ(run.ExitStatus(), 0) << run.err;
  return run.out;
}

// Drops the probe's own lines, such as its echo of each key, and keeps the order of the rest.
std::vector<std::string> BusLines(const std::string& out) {
  return LinesStarting(out, {"tuner ", "i2c "});
}

// One row: the commands typed to the probe and the exact bus lines they must produce, in order. An
// empty list means that nothing may be printed.
struct Decoding {
  const char* name;
  std::string commands;
  std::vector<std::string> lines;
};
void PrintTo(const Decoding& d, std::ostream* os) { *os << d.name; }

class HostTunerDecodes : public testing::TestWithParam<Decoding> {};

TEST_P(HostTunerDecodes, PrintsTheExactLines) {
  EXPECT_EQ(BusLines(Drive(GetParam().commands)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostTunerDecodes,
    testing::Values(
        Decoding{"Unmuted", "w c2 88 a6\nw c2 08 c8\n",
                 {"tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)"}},
        Decoding{"MuteBitInBand", "w c2 88 ae\nw c2 08 c8\n",
                 {"tuner 0xc2: 101.70 MHz muted (control 0x88 band 0xae divider 0x08c8)"}},
        Decoding{"OtherTunerType", "w c2 86 04\nw c2 08 c9\n",
                 {"tuner 0xc2: 101.75 MHz unmuted (control 0x86 band 0x04 divider 0x08c9)"}},
        Decoding{"LowestFrequency", "w c2 88 a6\nw c2 05 86\n",
                 {"tuner 0xc2: 60.00 MHz unmuted (control 0x88 band 0xa6 divider 0x0586)"}},
        Decoding{"HighestFrequency", "w c2 88 a6\nw c2 47 26\n",
                 {"tuner 0xc2: 900.00 MHz unmuted (control 0x88 band 0xa6 divider 0x4726)"}},
        Decoding{"LargestDivider", "w c2 88 a6\nw c2 7f ff\n",
                 {"tuner 0xc2: 1627.65 MHz unmuted (control 0x88 band 0xa6 divider 0x7fff)"}},
        Decoding{"BelowTheIntermediateFrequency", "w c2 88 a6\nw c2 00 00\n",
                 {"tuner 0xc2: -10.70 MHz unmuted (control 0x88 band 0xa6 divider 0x0000)"}},
        Decoding{"ControlAloneTunesNothing", "w c2 88 a6\n", {}},
        Decoding{"DividerBeforeAnyControl", "w c2 08 c8\n",
                 {"tuner 0xc2: 101.70 MHz unmuted (control 0x00 band 0x00 divider 0x08c8)"}},
        Decoding{"BandStaysForLaterDividers", "w c2 88 ae\nw c2 08 c8\nw c2 08 c9\n",
                 {"tuner 0xc2: 101.70 MHz muted (control 0x88 band 0xae divider 0x08c8)",
                  "tuner 0xc2: 101.75 MHz muted (control 0x88 band 0xae divider 0x08c9)"}},
        Decoding{"NewControlReplacesOld", "w c2 88 ae\nw c2 08 c8\nw c2 88 a6\nw c2 08 c8\n",
                 {"tuner 0xc2: 101.70 MHz muted (control 0x88 band 0xae divider 0x08c8)",
                  "tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)"}},
        Decoding{"NackWhereNothingAnswers", "w c4 88 a6\nw c4 08 c8\n",
                 {"i2c 0xc4: NACK (write 0x88 0xa6 dropped)",
                  "i2c 0xc4: NACK (write 0x08 0xc8 dropped)"}},
        Decoding{"NackChangesNothing", "w c2 88 a6\nw c4 88 ae\nw c2 08 c8\n",
                 {"i2c 0xc4: NACK (write 0x88 0xae dropped)",
                  "tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)"}},
        Decoding{"AddressWiderThanAByte", "w 1c2 08 c8\n",
                 {"i2c 0x1c2: NACK (write 0x08 0xc8 dropped)"}}),
    [](const auto& info) { return info.param.name; });

TEST(HostTuner, AnswersAtTheConfiguredAddressOnly) {
  // Four writes give three lines, because an accepted control write prints nothing by itself.
  auto out = BusLines(Drive("w c2 88 a6\nw c2 08 c8\nw c6 88 a6\nw c6 08 c8\n", {"--tuner", "0xC6"}));
  EXPECT_EQ(out, (std::vector<std::string>{
                     "i2c 0xc2: NACK (write 0x88 0xa6 dropped)",
                     "i2c 0xc2: NACK (write 0x08 0xc8 dropped)",
                     "tuner 0xc6: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)"}));
}

TEST(HostTuner, NoneLeavesTheBusSilent) {
  auto out = BusLines(Drive("w c2 88 a6\nw c2 08 c8\n", {"--tuner", "none"}));
  EXPECT_EQ(out, (std::vector<std::string>{"i2c 0xc2: NACK (write 0x88 0xa6 dropped)",
                                           "i2c 0xc2: NACK (write 0x08 0xc8 dropped)"}));
}

// Every even address is tested; the answers must be exactly the configured one.
TEST(HostPresence, OnlyTheTunerAddressAnswers) {
  std::string commands;
  char line[16];
  // Steps over 128 even addresses, 0x00 to 0xfe; the lowest bit is the read/write flag and not
  // part of the address.
  for (unsigned a = 0; a <= 0xFE; a += 2) {
    std::snprintf(line, sizeof line, "t %x\n", a);
    commands += line;
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> answers;
  };
  // The rows also cover the ways to write the option: 196 is decimal for 0xc4 and is joined with
  // "=". Address 0x00 is a real address and must not be taken for "none".
  for (const Case& c : {Case{{}, {"probe a: test 0xc2 = 1"}},
                        Case{{"--tuner", "0xC6"}, {"probe a: test 0xc6 = 1"}},
                        Case{{"--tuner=196"}, {"probe a: test 0xc4 = 1"}},
                        Case{{"--tuner", "0x00"}, {"probe a: test 0x00 = 1"}},
                        Case{{"--tuner", "none"}, {}}}) {
    std::string out = Drive(commands, c.args);
    // Without this count the "none" row, which expects no answers, would also pass if the probe
    // had printed nothing.
    EXPECT_EQ(LinesStarting(out, {"probe a: test"}).size(), 128u);
    std::vector<std::string> answers;
    // The result is the last character of the line, so "test 0x10 = 0" is dropped and "test 0xc2 =
    // 1" is kept.
    for (const auto& l : LinesStarting(out, {"probe a: test"}))
      if (l.back() != '0') answers.push_back(l);
    EXPECT_EQ(answers, c.answers) << (c.args.empty() ? "default" : c.args.back());
  }
}

TEST(HostPresence, ReadGivesTheTunerStatusOrMinusOne) {
  // The order matters: the first read comes before any write and the second after a tuning, which
  // is what moves the status from 128 to 64. Address 0xc3 must reach the same tuner as 0xc2.
  auto out = LinesStarting(Drive("r c2\nw c2 88 a6\nw c2 08 c8\nr c2\nr c3\nr c4\n"),
                            {"probe a: read"});
  EXPECT_EQ(out, (std::vector<std::string>{"probe a: read 0xc2 = 128",  // power-on
                                           "probe a: read 0xc2 = 64",   // in lock
                                           "probe a: read 0xc3 = 64",   // R/W bit set
                                           "probe a: read 0xc4 = -1"}));
}

TEST(HostServices, ModulesGetAFullTable) {
  auto out = Drive("");
  // The probe says "complete" only if all six service pointers it checks are non-null.
  EXPECT_EQ(LinesStarting(out, {"probe a: init"}),
            std::vector<std::string>{"probe a: init hwnd=0 version=1 services=complete"});
}

TEST(HostServices, ChipRegistersReadBackWhatWasWritten) {
  // The second write to 0x10 must replace the first, and 0x11, never written, must read as 0. The
  // "card:" prefix is there to catch trace lines, which may not appear without --verbose.
  auto out = LinesStarting(Drive("s 10 2a\ns 10 2b\ng 10\ng 11\n"), {"probe a: register", "card:"});
  EXPECT_EQ(out, (std::vector<std::string>{"probe a: register 0x10 = 0x2b",
                                           "probe a: register 0x11 = 0x0"}));
}

TEST(HostServices, VerboseTracesEveryTransaction) {
  auto out = LinesStarting(Drive("t c2\nt c4\nw c2 88 a6\nw c2 08 c8\nr c4\nm 1\nm 0\ns 10 2a\ng 10\n",
                                  {"--verbose"}),
                            {"i2c ", "tuner ", "card:"});
  // The trace of a write comes before the tuning it causes. A register write is shown with ":="
  // and a read with "=".
  EXPECT_EQ(out, (std::vector<std::string>{
                     "i2c test 0xc2: ACK",
                     "i2c test 0xc4: NACK",
                     "i2c write 0xc2: 0x88 0xa6 (1)",
                     "i2c write 0xc2: 0x08 0xc8 (1)",
                     "tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)",
                     "i2c read 0xc4: NACK",
                     "card: audio muted",
                     "card: audio unmuted",
                     "card: register 0x10 := 0x2a",
                     "card: register 0x10 = 0x2a",
                 }));
}

TEST(HostServices, QuietWithoutVerbose) {
  // Only a control write is sent, so no tuner line is due and the expected list can be empty.
  auto out = Drive("t c2\nw c2 88 a6\nr c2\nm 1\ns 10 2a\n");
  EXPECT_EQ(LinesStarting(out, {"i2c ", "card:", "tuner "}), std::vector<std::string>{});
}

TEST(HostServices, CallsFromManyThreadsGiveWholeLines) {
  // The probe reads its count as hexadecimal, so this is the 40 in the command: 64 tunings in each
  // of 4 threads, 256 lines.
  const unsigned perThread = 0x40;
  std::string out = Drive("x 40\n");
  // Thread t uses dividers from 0x0800 + t * 0x100, so the high byte runs from 08 to 0b. The
  // threads all write the same control and band, so interleaved calls cannot change those fields,
  // and a line that differs was broken up.
  std::regex tunerLine(
      R"(tuner 0xc2: \d+\.\d\d MHz unmuted \(control 0x88 band 0xa6 divider 0x0[89ab][0-9a-f]{2}\))");
  auto lines = LinesStarting(out, {"tuner "});
  EXPECT_EQ(lines.size(), 4 * perThread);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, tunerLine)) << l;
  // The probe prints this after joining its threads, so it shows that all of them returned.
  EXPECT_NE(out.find("probe a: threads done\n"), std::string::npos);
}

}  // namespace
}  // namespace hosttest
