// What lircrc config strings mean to fmremote lirc, the lircrc check that names the ones that
// are not ours, the built-in mapping, and the digits that make a station's number.
#include "lirc_buttons.h"
#include "lircd_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "station_number.h"
#include "testutil.h"

namespace fmremote {
namespace {

using namespace std::chrono_literals;

// A config string has three outcomes here: a request to change the tuning, a bare digit with no
// request, or no action and an error that says why. The first table holds the accepted strings,
// the second the refused ones.
TEST(LircConfig, OurCommandsToggleAndDigits) {
  struct Meant {
    std::string config;
    std::optional<Change> change;  // empty: a digit
    int digit;
    double mhz;  // Frequency only: as typed
    bool muted;
    // In hundredths of a MHz, so "down 0.5" gives 50; a command typed without a step is expected
    // to carry kDefaultStepHundredths. Digit rows leave it 0, and it is not compared for them.
    int step;
  };
  const std::vector<Meant> cases = {
      {"next", Change::Next, 0, 0, false, kDefaultStepHundredths},
      {"prev", Change::Previous, 0, 0, false, kDefaultStepHundredths},
      {" previous ", Change::Previous, 0, 0, false, kDefaultStepHundredths},
      {"up", Change::Up, 0, 0, false, kDefaultStepHundredths},
      {"down 0.5", Change::Down, 0, 0, false, 50},
      {"mute", Change::Mute, 0, 0, false, kDefaultStepHundredths},
      {"unmute", Change::Unmute, 0, 0, false, kDefaultStepHundredths},
      {"toggle", Change::Toggle, 0, 0, false, kDefaultStepHundredths},
      {"tune 101.7", Change::Frequency, 0, 101.7, false, kDefaultStepHundredths},
      {"tune\t99.5 --muted", Change::Frequency, 0, 99.5, true, kDefaultStepHundredths},
      {"0", std::nullopt, 0, 0, false, 0},
      {"7", std::nullopt, 7, 0, false, 0},
  };
  for (const Meant& c : cases) {
    SCOPED_TRACE(c.config);
    LircActionOutcome parsed = ParseLircConfig(c.config);
    ASSERT_TRUE(parsed.action) << parsed.error;
    // A digit must come without a request, since that absence is what tells it from a command: "0"
    // and "7" differ from "next" by it, not by the value of the digit field.
    if (!c.change) {
      EXPECT_FALSE(parsed.action->request);
      EXPECT_EQ(parsed.action->digit, c.digit);
      continue;
    }
    ASSERT_TRUE(parsed.action->request);
    EXPECT_EQ(parsed.action->request->change, *c.change);
    EXPECT_EQ(parsed.action->request->stepHundredths, c.step);
    // The frequency and the mute flag are compared for a typed frequency alone; in the other rows
    // those columns are fillers.
    if (c.change == Change::Frequency) {
      EXPECT_DOUBLE_EQ(parsed.action->request->mhz, c.mhz);
      EXPECT_EQ(parsed.action->request->muted, c.muted);
    }
  }
  // What follows "tune" is a station name when it is not a number, and a run of blanks inside the
  // name shrinks to one, so the two spaces typed here do not stop it from matching a list entry
  // written with one.
  ChangeRequest station = *ParseLircConfig("tune Radio  Nord").action->request;
  EXPECT_EQ(station.change, Change::Station);
  EXPECT_EQ(station.station, "Radio Nord");

  // Each reason is a fragment looked for in the error, so the wording around it may change. A
  // digit is a single character: "7" is accepted above, "12" is an unknown command. "tune 10" is
  // read as a frequency and refused for its range rather than taken as a station's name.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "it is empty"},
      {"play", "unknown command 'play'"},
      {"status", "a button may tune"},
      {"lirc", "a button may tune"},
      {"mpris", "a button may tune"},
      {"--help", "a button may tune"},
      {"12", "unknown command '12'"},
      {"tune 10", "outside the tuner's range"},
      {"next now", "takes no argument"},
      {"next --lircrc x", "goes with the lirc command"},
  };
  for (const auto& [config, why] : refused) {
    SCOPED_TRACE(config);
    LircActionOutcome parsed = ParseLircConfig(config);
    EXPECT_FALSE(parsed.action);
    EXPECT_NE(parsed.error.find(why), std::string::npos) << parsed.error;
  }
}

TEST(LircrcCheck, NamesOnlyOurEntriesThatAreNotOursWithFileAndLine) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.Path() / "more", "begin\nprog = fmremote\nconfig = louder\nend\n");
  std::string text =
      "# a comment: config = nonsense\n"            // 1
      "begin\n"                                      // 2
      "    prog = fmremote\n"                        // 3
      "    button = KEY_RED\n"                       // 4
      "    config = next\n"                          // 5
      "    config = frobnicate\n"                    // 6: a second config, cycled through
      "end\n"                                        // 7
      "begin\n"                                      // 8
      "    prog = mplayer\n"                         // 9
      "    config = pause\n"                         // 10: another program's
      "end\n"                                        // 11
      "begin fmremote\n"                             // 12: a mode
      "    begin\n"                                  // 13
      "        config = status\n"                    // 14
      "        PROG=fmremote\n"                      // 15: keywords in any case
      "    end\n"                                    // 16
      "end fmremote\n"                               // 17
      "include more\n";                              // 18: relative to this file's directory
  // "rc" is just the label that problems in the text are reported under; the directory is what
  // "include more" is resolved against.
  std::vector<std::string> problems = CheckLircrcText(text, "rc", dir.Path()).problems;
  // Asserted rather than expected, because the lines below index the first three entries.
  ASSERT_EQ(problems.size(), 3u) << ::testing::PrintToString(problems);
  // The comparison stops before the first " (", which leaves the explanation in brackets free to
  // change while file, line and quoted config are pinned.
  EXPECT_EQ(problems[0].substr(0, problems[0].find(" (")),
            "rc:6: 'frobnicate' is not a command of fmremote lirc");
  EXPECT_NE(problems[0].find("; ignored"), std::string::npos);
  // In this entry the config comes before its prog, so whose entry it is can be known only after
  // the config has been read. The problem must still carry the config's line, 14, not that of the
  // prog.
  EXPECT_EQ(problems[1].substr(0, problems[1].find(" (")),
            "rc:14: 'status' is not a command of fmremote lirc");
  // An included file is named by its full path and its own line numbers, unlike the top text,
  // which goes by its label.
  EXPECT_EQ(problems[2].substr(0, problems[2].find(" (")),
            (dir.Path() / "more").string() + ":3: 'louder' is not a command of fmremote lirc");

}

// A lircrc that cannot be read whole and soon is refused, naming the file and the reason, and
// never waited on: each of these ran for ever, blocked or grew until memory ran out.
TEST(LircrcCheck, WhatCannotBeReadWholeAndSoonIsRefused) {
  testutil::TempDir dir;
  const std::string d = dir.Path().string() + "/";
  // Ten self-includes multiply at every level, so a depth limit that merely skipped the include
  // would still leave some 10^8 reads at eight levels. The refusal has to end the whole check the
  // first time the limit is passed.
  std::string tenSelves;
  for (int i = 0; i < 10; ++i) tenSelves += "include tenfold\n";
  testutil::WriteFile(dir.Path() / "tenfold", tenSelves + "begin\nprog = fmremote\nconfig = next\nend\n");
  testutil::WriteFile(dir.Path() / "loop", "include loop\n");
  std::string wide;
  for (int i = 0; i < kLircrcMaxIncludes + 1; ++i) wide += "include leaf\n";
  testutil::WriteFile(dir.Path() / "wide", wide);
  testutil::WriteFile(dir.Path() / "leaf", "# nothing\n");
  testutil::WriteFile(dir.Path() / "zero", "include /dev/zero\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so the file's kind has to be
  // found out without such an open. It is tried both as the top file and, through "tofifo", as an
  // include.
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  testutil::WriteFile(dir.Path() / "tofifo", "# a FIFO nobody writes\ninclude fifo\n");
  // One byte over the size limit, and a single comment line without a newline, so size is the sole
  // ground for refusing it.
  testutil::WriteFile(dir.Path() / "big", std::string(kLircrcMaxBytes + 1, '#'));
  struct Case {
    const char* top;
    std::string refusal;
  };
  // Refusals are compared whole. The top file appears under the label passed in, an included one
  // under its path, which is why "loop" is refused in the name of the full path: the limit is
  // passed inside a nested copy, not in the top one.
  const Case cases[] = {
      {"tenfold", d + "tenfold:1: includes nested more than 8 deep"},
      {"wide", "wide:65: more than 64 includes in all"},
      {"loop", d + "loop:1: includes nested more than 8 deep"},
      {"zero", "/dev/zero: not a regular file"},
      {"fifo", "fifo: not a regular file"},
      {"tofifo", d + "fifo: not a regular file"},
      {"big", "big: larger than 1024 KiB"},
      {"none", "none: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    EXPECT_EQ(CheckLircrc(dir.Path() / c.top, c.top).refusal, c.refusal);
  }
  // The counterpart to the refusals: one ordinary include must leave the refusal empty, or a check
  // that refused every include would pass the cases above.
  testutil::WriteFile(dir.Path() / "fine", "include loop2\n");
  testutil::WriteFile(dir.Path() / "loop2", "begin\nprog = fmremote\nconfig = next\nend\n");
  EXPECT_EQ(CheckLircrc(dir.Path() / "fine", "fine").refusal, "") << "an include within the limits";
}

TEST(LircrcCheck, TheBuiltInMappingIsAllOursAndHasTheUsualKeys) {
  std::string builtIn = BuiltInLircrc();
  LircrcCheck check = CheckLircrcText(builtIn, "built-in", "/");
  EXPECT_TRUE(check.problems.empty());
  EXPECT_EQ(check.refusal, "");
  // The newline after the name makes the match exact at its end, and "button = " at its start, so
  // KEY_CHANNELUP cannot stand in for KEY_UP. The built-in text must keep this spacing.
  for (const char* button : {"KEY_CHANNELUP", "KEY_CHANNELDOWN", "KEY_NEXT", "KEY_PREVIOUS",
                             "KEY_UP", "KEY_DOWN", "KEY_MUTE", "KEY_0", "KEY_9"})
    EXPECT_NE(builtIn.find(std::string("button = ") + button + "\n"), std::string::npos) << button;
}

// lircd's words cut into lines: presses pass, lircd's own replies do not, and a line that is no
// text, or longer than any of lircd's, is dropped to its end and named, the next press read.
TEST(LircdLines, WhatIsNoPressIsDroppedAndTheNextPressRead) {
  const std::string press = "0000000000000001 00 KEY_CHANNELUP remote\n";
  struct Case {
    const char* what;
    std::string before;  // sent ahead of the press
    std::string bad;     // what is said of it; empty: nothing
  };
  // The byte counts leave out the newline: 300 NULs make 300, and the random line is 3 bytes, a
  // space, the 7 of "garbage" and 1 more, 12 in all.
  const std::vector<Case> cases = {
      {"nothing", "", ""},
      {"lircd's reply to a reload", "BEGIN\nSIGHUP\nEND\n", ""},
      {"a line of NUL bytes", std::string(300, '\0') + "\n", "a line of 300 bytes that are no text"},
      {"random bytes", "\x01\xff\x7f garbage\x02\n", "a line of 12 bytes that are no text"},
      {"a line longer than any of lircd's", std::string(50000, 'x') + "\n",
       "a line of 50000 bytes, longer than any of lircd's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LircdLines lines;
    std::vector<std::string> presses;
    std::string all = c.before + press;
    // No line may be assumed to arrive whole: the press alone is 41 bytes and comes in six pieces,
    // the last of 6 bytes. The count of a dropped line must likewise add up across Feed calls.
    for (size_t at = 0; at < all.size(); at += 7)  // in pieces, as reads may bring them
      lines.Feed(std::string_view(all).substr(at, 7), [&](const std::string& p) { presses.push_back(p); });
    // The press is handed on with its newline still attached, and exactly once, whatever was
    // dropped before it.
    EXPECT_EQ(presses, std::vector<std::string>{press});
    EXPECT_EQ(lines.TakeBadLine(), c.bad);
    // Taking the message clears it, so a caller that asks after each read does not report the same
    // line twice.
    EXPECT_EQ(lines.TakeBadLine(), "") << "taken";
  }
}

TEST(StationNumber, ASecondDigitOrAFirstThatCannotGrowEndsItElseThePause) {
  using Clock = StationNumber::Clock;
  // Time is passed in with every call, so the pauses are tested without sleeping and any fixed
  // starting point will do.
  const Clock::time_point t0{};
  StationNumber number(1s);
  EXPECT_FALSE(number.Press(1, 12, t0));  // 1 may become 10, 11 or 12
  EXPECT_EQ(number.Deadline(), t0 + 1s);
  EXPECT_FALSE(number.Expire(t0 + 999ms));
  // The second digit, 1 ms before the deadline, completes 1 and 2 into 12 and clears the deadline,
  // so no later expiry can return the number again.
  EXPECT_EQ(number.Press(2, 12, t0 + 999ms), 12);
  EXPECT_FALSE(number.Deadline());

  EXPECT_EQ(number.Press(2, 12, t0), 2);  // no station 20 or above: at once
  EXPECT_EQ(number.Press(9, 99, t0), std::nullopt);  // 90 to 99 may be
  // The deadline itself counts as expired: the 9 pressed at t0 is given at t0 + 1s exactly,
  // whereas the 1 above was still held at 999 ms.
  EXPECT_EQ(number.Expire(t0 + 1s), 9);
  EXPECT_FALSE(number.Expire(t0 + 2s));  // once

  // A leading zero is held like any other first digit that can grow, and 0 then 3 gives station 3.
  EXPECT_FALSE(number.Press(0, 3, t0));  // 01 to 03 may be
  EXPECT_EQ(number.Press(3, 3, t0 + 10ms), 3);
  EXPECT_EQ(number.Press(1, 0, t0), 1);  // no stations: each digit at once, for the message

  EXPECT_FALSE(number.Press(1, 12, t0));
  // Cancel drops the held 1 along with its deadline, so the digit cannot surface as a station
  // after the other button has acted.
  number.Cancel();  // another button
  EXPECT_FALSE(number.Deadline());
  EXPECT_FALSE(number.Expire(t0 + 5s));
}

}  // namespace
}  // namespace fmremote
