// The stations file, finding a station by name, stepping through the list, and the tuning each
// command asks for: tables of cases.
#include "stations.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "plan.h"
#include "testutil.h"

namespace fmremote {
namespace {

// A text that ParseStations must take without any complaint. Frequencies are in hundredths of a
// MHz, so 101.7 is 10170.
struct GoodFile {
  const char* name;
  std::string text;
  std::vector<std::pair<int, std::string>> stations;  // in order of frequency
};

// Frequencies land on steps of 5 hundredths, rounded down: 101.849 is 10184.9 and becomes 10180,
// while 101.75 is already on a step and stays 10175. Runs of blanks and tabs inside a name shrink
// to one blank, and those at its ends go.
TEST(StationsFile, GoodLinesCommentsAndBlankLines) {
  // Some UTF-8 literals are split in two, as in "\xbc" "d": a hex escape takes in every hex digit
  // that follows, so an unsplit "\xbcd" would be one number too large for a char. Keep the split
  // when editing these rows.
  const std::vector<GoodFile> cases = {
      {"empty", "", {}},
      {"only comments and blanks", "# mine\n\n   \n\t# indented\n", {}},
      {"one", "101.7 Radio Nord\n", {{10170, "Radio Nord"}}},
      {"no line feed at the end", "101.7 Radio Nord", {{10170, "Radio Nord"}}},
      {"CRLF", "101.7 Radio Nord\r\n88.2 Inter\r\n", {{8820, "Inter"}, {10170, "Radio Nord"}}},
      {"tabs, runs of blanks, leading blanks", "  \t101.7\t\tRadio \t Nord  \n",
       {{10170, "Radio Nord"}}},
      {"a comment after the name", "101.7 Radio Nord   # the local one\n", {{10170, "Radio Nord"}}},
      {"sorted by frequency", "101.7 B\n88.2 A\n95 C\n", {{8820, "A"}, {9500, "C"}, {10170, "B"}}},
      {"the range's ends", "60 Low\n900.00 High\n", {{6000, "Low"}, {90000, "High"}}},
      {"other spellings of a number", "1.017e2 E\n88.20 F\n", {{8820, "F"}, {10170, "E"}}},
      {"the tuner's 50 kHz step at or below", "101.704 Near\n101.849 Below\n101.75 On\n",
       {{10170, "Near"}, {10175, "On"}, {10180, "Below"}}},
      {"a name that starts with digits", "102.3 1Live 2\n", {{10230, "1Live 2"}}},
      {"a unit after the number", "88.2 MHz France Inter\n95.0mhz Radio Sud\n",
       {{8820, "France Inter"}, {9500, "Radio Sud"}}},
      {"the first character past the C1 controls", "99.1 Radio \xc2\xa0Sud\n",
       {{9910, "Radio \xc2\xa0Sud"}}},
      {"UTF-8 names", "99.1 Radio S\xc3\xbc" "d \xe2\x99\xab\n", {{9910, "Radio S\xc3\xbc" "d \xe2\x99\xab"}}},
  };
  for (const GoodFile& c : cases) {
    SCOPED_TRACE(c.name);
    StationsOutcome outcome = ParseStations(c.text, "st");
    // Stops the test here on failure, since the loop below reads through the optional.
    ASSERT_TRUE(outcome.list.has_value()) << outcome.error;
    std::vector<std::pair<int, std::string>> got;
    // The pairs are gathered in the order All() gives them, so the comparison checks the sorting
    // as well as the contents.
    for (const Station& station : outcome.list->All()) got.push_back({station.hundredths, station.name});
    EXPECT_EQ(got, c.stations);
  }
}

struct BadFile {
  std::string text;
  // Compared for equality, so a change to the wording of a message has to be made here too.
  std::string error;  // the whole message: file, line, what
};

// Duplicates are judged by what a line comes to, not by how it is spelt: 101.74 goes down to 10170
// and so clashes with 101.70, and "radio  NORD" is first brought to single blanks, which is how
// the message quotes it. A comment is cut off before the name is looked for, so "101.7   # only a
// comment" has no name.
TEST(StationsFile, EachKindOfBadLineStopsWithTheFileTheLineAndWhatIsWrong) {
  // The row with the NUL byte gives its length, 13, because a std::string made from the bare
  // literal would end at that byte and the parser would never see it.
  const std::vector<BadFile> cases = {
      {"101.7 A\nRadio Nord 101.7\n",
       "st:2: 'Radio' is not a frequency in MHz: a line is a frequency (like 101.7), blanks, then "
       "the station's name"},
      {"101,7 A\n", "st:1: '101,7' is not a frequency in MHz: a line is a frequency (like 101.7), "
                    "blanks, then the station's name"},
      {"101.7Radio\n", "st:1: '101.7Radio' is not a frequency in MHz: a line is a frequency (like "
                       "101.7), blanks, then the station's name"},
      {"nan A\n", "st:1: 'nan' is not a frequency in MHz: a line is a frequency (like 101.7), "
                  "blanks, then the station's name"},
      {"# c\n\n59.99 Low\n", "st:3: '59.99' MHz is outside the tuner's range, 60 to 900 MHz"},
      {"1000 High\n", "st:1: '1000' MHz is outside the tuner's range, 60 to 900 MHz"},
      {"101.7\n", "st:1: '101.7' has no station name after it (write e.g. 101.7 Radio Nord)"},
      {"101.7   # only a comment\n",
       "st:1: '101.7' has no station name after it (write e.g. 101.7 Radio Nord)"},
      {"88 A\n101.7 B\n101.70 C\n", "st:3: 101.70 MHz is already station 'B' (line 2)"},
      {"101.74 B\n101.70 C\n", "st:2: 101.70 MHz is already station 'B' (line 1)"},
      {"88 Radio Nord\n101.7 radio  NORD\n", "st:2: the name 'radio NORD' is already used on line 1"},
      {"101.7 Radio\x1b[2JNord\n", "st:1: the name holds a control character (byte 27)"},
      {"101.7 Radio\x7f\n", "st:1: the name holds a control character (byte 127)"},
      // C1 controls too: U+009B is a terminal's CSI, U+0085 a line break, U+0080 the first.
      {"101.7 Radio\xc2\x9b" "2JNord\n", "st:1: the name holds a control character (U+009B)"},
      {"101.7 Radio\xc2\x85\n", "st:1: the name holds a control character (U+0085)"},
      {"101.7 \xc2\x80Radio\n", "st:1: the name holds a control character (U+0080)"},
      {std::string("101.7 Ra\0dio\n", 13), "st:1: a NUL byte"},
      {"101.7 Radio S\xfc" "d\n", "st:1: the name is not valid UTF-8 text"},
      {"101.7 \xc0\xaf\n", "st:1: the name is not valid UTF-8 text"},       // overlong
      {"101.7 \xed\xa0\x80\n", "st:1: the name is not valid UTF-8 text"},   // a surrogate
      {"101.7 Radio \xe2\x99\n", "st:1: the name is not valid UTF-8 text"}, // cut short
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    StationsOutcome outcome = ParseStations(c.text, "st");
    // A single bad line is enough to withhold the list, even where the text has good lines as
    // well.
    EXPECT_FALSE(outcome.list.has_value());
    EXPECT_EQ(outcome.error, c.error);
  }
}

// A bad line spoils only itself: the other lines' stations are kept beside the error, for the
// commands that can go on without the bad one.
TEST(StationsFile, TheGoodLinesBesideABadOne) {
  StationsOutcome outcome =
      ParseStations("101.7 Radio Nord\n88,2 France Inter\n95 Radio Sud\n95 Again\n", "st");
  EXPECT_FALSE(outcome.list.has_value());
  EXPECT_EQ(outcome.error.rfind("st:2: '88,2' is not a frequency", 0), 0u) << outcome.error;
  ASSERT_EQ(outcome.good.All().size(), 2u);
  EXPECT_EQ(outcome.good.All()[0].name, "Radio Sud");
  EXPECT_EQ(outcome.good.All()[1].name, "Radio Nord");
}

// Each bad line is named, up to five; the rest are counted.
TEST(StationsFile, SeveralBadLinesAreEachNamedUpToFiveThenCounted) {
  StationsOutcome two = ParseStations("101.7 Radio Nord\n88,2 France Inter\n95 Sud\n1000 Far\n", "st");
  EXPECT_EQ(two.error,
            "st:2: '88,2' is not a frequency in MHz: a line is a frequency (like 101.7), blanks, "
            "then the station's name\n"
            "st:4: '1000' MHz is outside the tuner's range, 60 to 900 MHz");
  EXPECT_EQ(two.badLines.size(), 2u);
  EXPECT_EQ(two.moreBadLines, "");
  EXPECT_EQ(two.good.All().size(), 2u);
  std::string many;
  for (int line = 1; line <= 8; ++line) many += "x" + std::to_string(line) + " Junk\n";
  many += "99 Good\n";
  StationsOutcome eight = ParseStations(many, "st");
  ASSERT_EQ(eight.badLines.size(), 5u);
  EXPECT_EQ(eight.badLines[4].rfind("st:5: 'x5' is not a frequency", 0), 0u) << eight.badLines[4];
  EXPECT_EQ(eight.moreBadLines, "st: 3 more bad lines");
  EXPECT_EQ(eight.error.substr(eight.error.rfind('\n') + 1), "st: 3 more bad lines");
  // Five line feeds part six lines: the five messages and the count of the other three.
  EXPECT_EQ(std::count(eight.error.begin(), eight.error.end(), '\n'), 5);
  // Cutting the text at x4 leaves x4 to x8, exactly five, so nothing is left to count. Cutting at
  // x3 leaves six, which also checks the singular "line".
  EXPECT_EQ(ParseStations(many.substr(many.find("x4 ")), "st").moreBadLines, "");  // five
  EXPECT_EQ(ParseStations(many.substr(many.find("x3 ")), "st").moreBadLines, "st: 1 more bad line");
  // With x0 in front there are nine bad lines: five named, four counted.
  many.insert(0, "x0 Junk\n");
  EXPECT_EQ(ParseStations(many, "st").moreBadLines, "st: 4 more bad lines");
}

// Names are compared eight bytes at a time, ASCII capitals made small: only A-Z may meet their
// small forms; the bytes beside them ('@' '[' '`' '{') and UTF-8's are compared as they are,
// and a difference past the first eight bytes still counts.
TEST(StationsFile, ADuplicateNameIsTheSameTextWithOnlyAsciiCaseIgnored) {
  // The pairs that must differ are picked to be 0x20 apart, the same distance as between 'A'
  // (0x41) and 'a' (0x61): '@' is 0x40 and '`' 0x60, and the second byte of the accented capital
  // is 0x89 against 0xA9. Setting that bit in every byte would make them equal. "Radio Nord Est 1"
  // and "Radio Nord Est 2" part only at byte 16, the last of the second group of eight.
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  const Case cases[] = {
      {"Radio Nord Est", "RADIO NORD EST", true},   {"AZ az", "az AZ", true},
      {"Radio Nord Est", "Radio Nord Ost", false},  {"Radio Nord Est 1", "Radio Nord Est 2", false},
      {"Radio Nord", "Radio Nord Est", false},      {"@ Radio", "` Radio", false},
      {"[Radio]", "{Radio}", false},                {"Radio \xC3\x89t\xC3\xA9", "radio \xC3\x89T\xC3\xA9", true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false}, {"Sud\t  FM", "sud fm", true},
  };
  for (const Case& c : cases) {
    // The two frequencies are far apart, so a clash can only come from the names.
    StationsOutcome outcome =
        ParseStations(std::string("88 ") + c.first + "\n95 " + c.second + "\n", "st");
    EXPECT_EQ(outcome.error.empty(), !c.same) << c.first << " / " << c.second << ": " << outcome.error;
    if (c.same) {
      EXPECT_NE(outcome.error.find("is already used on line 1"), std::string::npos);
    }
  }
}

// A line left out for its name holds neither its frequency nor its name: a later line may have
// either. And the earlier station a duplicate names is the one kept, however far back it is.
TEST(StationsFile, OnlyTheKeptStationsCountForDuplicates) {
  StationsOutcome outcome =
      ParseStations("88 Radio Nord\n95 radio nord\n95 Radio Sud\n101.7 Jazz\n", "st");
  EXPECT_EQ(outcome.error, "st:2: the name 'radio nord' is already used on line 1");
  ASSERT_EQ(outcome.good.All().size(), 3u);
  EXPECT_EQ(outcome.good.All()[1].name, "Radio Sud");
  // The station remembers its line in the file, counted with the bad line before it.
  EXPECT_EQ(outcome.good.All()[1].line, 3);

  // The whole tuner range, every 50 kHz step, then its first step again.
  std::string whole;
  // From 6000 to 90000 in steps of 5 there are 16800 steps, and so 16801 stations with both ends
  // counted; hence the <= here and the + 1 below.
  for (int step = 0; step <= (kMaxHundredths - kMinHundredths) / 5; ++step)
    whole += std::to_string((kMinHundredths + 5 * step) / 100.0) + " S" + std::to_string(step) + "\n";
  const int lines = (kMaxHundredths - kMinHundredths) / 5 + 1;
  StationsOutcome again = ParseStations(whole + "60.00 Again\n", "st");
  EXPECT_EQ(again.error, "st:" + std::to_string(lines + 1) + ": 60.00 MHz is already station 'S0' (line 1)");
  EXPECT_EQ(again.good.All().size(), static_cast<size_t>(lines));
  // Values such as 60.05 have no exact binary form. If one were taken a hair too low and then
  // rounded down, it would fall onto the step below and clash with its neighbour, so a list
  // without errors shows that this happens at no step of the range.
  StationsOutcome all = ParseStations(whole, "st");
  ASSERT_TRUE(all.list.has_value()) << all.error;
  EXPECT_EQ(all.list->All().back().name, "S" + std::to_string(lines - 1));
}

TEST(StationsFile, AMissingFileIsNoStationsAndAnUnreadableOneAnError) {
  testutil::TempDir dir;
  // Nothing has been written into the directory yet. An absent file has to count as an empty list,
  // so that a user without one gets no error.
  StationsOutcome missing = LoadStations(dir.Path() / "stations");
  ASSERT_TRUE(missing.list.has_value()) << missing.error;
  EXPECT_TRUE(missing.list->Empty());

  // The path exists but is a directory, which unlike a missing file must be reported.
  StationsOutcome directory = LoadStations(dir.Path());
  EXPECT_FALSE(directory.list.has_value());
  EXPECT_NE(directory.error.find("not a regular file"), std::string::npos) << directory.error;

  // A FIFO that nobody writes is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  StationsOutcome fifo = LoadStations(dir.Path() / "fifo");
  EXPECT_FALSE(fifo.list.has_value());
  EXPECT_NE(fifo.error.find("not a regular file"), std::string::npos) << fifo.error;

  std::filesystem::path file = dir.Write("stations", "101.7 Radio Nord\n99 x\n1000 y\n");
  StationsOutcome bad = LoadStations(file);
  EXPECT_EQ(bad.error, file.string() + ":3: '1000' MHz is outside the tuner's range, 60 to 900 MHz");
}

// Builds a list from text that is meant to be good. It uses EXPECT, as gtest's ASSERT macros can
// only be used in functions returning void; on a bad text the test fails but goes on with an empty
// list.
StationList List(const std::string& text) {
  StationsOutcome outcome = ParseStations(text, "st");
  EXPECT_TRUE(outcome.list.has_value()) << outcome.error;
  return outcome.list ? *outcome.list : StationList();
}

// Built on the first call and shared by the tests below, which depend on its order by frequency:
// France Inter 8820, Radio Sud 9500, Radio Nord 10170, Radiola 10410. Adding or moving a station
// changes the expected steps, numbers and messages.
const StationList& Sample() {
  static const StationList list =
      List("101.7 Radio Nord\n95.0 Radio Sud\n88.2 France Inter\n104.1 Radiola\n");
  return list;
}

struct Lookup {
  std::string typed;
  std::string found;  // empty: refused
  // Checked only when found is empty.
  std::string error;
};

// The rows go from the strongest kind of match to the weakest: the whole name, the start of a
// name, the start of a later word, and last the nearest names, which are only suggested and never
// chosen. Several matches of one kind are refused, listed by frequency: "Radio" gives Sud (9500),
// Nord (10170), Radiola (10410). Suggestions put the closest first instead, so "ord" names Radio
// Nord ahead of Radio Sud.
TEST(StationLookup, ExactPrefixAmbiguousUnknown) {
  const std::vector<Lookup> cases = {
      {"Radio Nord", "Radio Nord", ""},
      {"radio nord", "Radio Nord", ""},            // case-blind
      {"RADIO   NORD", "Radio Nord", ""},          // blanks as in the file
      {" radio nord ", "Radio Nord", ""},
      {"france", "France Inter", ""},               // a unique prefix
      {"radio n", "Radio Nord", ""},
      {"radiol", "Radiola", ""},
      {"radio s", "Radio Sud", ""},
      {"Radio", "",
       "'Radio' could be 'Radio Sud', 'Radio Nord' or 'Radiola': say more of the name"},
      {"rad", "", "'rad' could be 'Radio Sud', 'Radio Nord' or 'Radiola': say more of the name"},
      // Any of a name's words, or the start of one, finds it.
      {"Inter", "France Inter", ""},
      {"nord", "Radio Nord", ""},
      {"SUD", "Radio Sud", ""},
      {"int", "France Inter", ""},
      {"nor", "Radio Nord", ""},
      {"xyz", "",
       "'xyz' is not a frequency in MHz (write it like 101.7), nor a station in st (fmremote "
       "stations lists them)"},
      {"ord", "",  // inside a word is not the start of one
       "'ord' is not a frequency in MHz (write it like 101.7), nor a station in st; the nearest: "
       "'Radio Nord' or 'Radio Sud'"},  // one edit from "nord", two from "sud"
      // A near miss of one word is suggested by that word.
      {"franse", "",
       "'franse' is not a frequency in MHz (write it like 101.7), nor a station in st; the "
       "nearest: 'France Inter'"},
      {"intre", "",
       "'intre' is not a frequency in MHz (write it like 101.7), nor a station in st; the "
       "nearest: 'France Inter'"},
      // A name that matches none: the nearest ones are named, a few edits away.
      {"Radio Nordic", "",
       "'Radio Nordic' is not a frequency in MHz (write it like 101.7), nor a station in st; the "
       "nearest: 'Radio Nord' or 'Radio Sud'"},
      {"Radoi Sud", "",
       "'Radoi Sud' is not a frequency in MHz (write it like 101.7), nor a station in st; the "
       "nearest: 'Radio Sud'"},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.typed);
    StationLookup lookup = FindStation(Sample(), c.typed, "st");
    if (c.found.empty()) {
      EXPECT_EQ(lookup.station, nullptr);
      EXPECT_EQ(lookup.error, c.error);
    } else {
      // Without a station the next line would read through a null pointer, so the test stops here.
      ASSERT_NE(lookup.station, nullptr) << lookup.error;
      EXPECT_EQ(lookup.station->name, c.found);
    }
  }
  // An exact name wins over the longer names it is the start of; the start of a name wins over a
  // later word's.
  StationList nested = List("90 Radio\n95 Radio Nord\n");
  // "radio" also starts "Radio Nord", yet there is no ambiguity, because the name that matches
  // whole settles it.
  ASSERT_NE(FindStation(nested, "radio", "st").station, nullptr);
  EXPECT_EQ(FindStation(nested, "radio", "st").station->hundredths, 9000);
  // "nord" starts "Nord FM" but is only the second word of "Radio Nord", so the first is taken
  // without asking. "radio s" runs over two words and must match from the start of the name, which
  // leaves out "Sud Radio".
  StationList starts = List("90 Nord FM\n95 Radio Nord\n97 Sud Radio\n99 Radio Sud\n");
  ASSERT_NE(FindStation(starts, "nord", "st").station, nullptr);
  EXPECT_EQ(FindStation(starts, "nord", "st").station->name, "Nord FM");
  EXPECT_EQ(FindStation(starts, "radio s", "st").station->name, "Radio Sud");
  EXPECT_EQ(FindStation(starts, "fm", "st").station->name, "Nord FM");
  // Here "nord" is the second word of both names, so neither wins and the user is asked for more.
  EXPECT_EQ(FindStation(List("90 Radio Nord\n95 Le Nord\n"), "nord", "st").error,
            "'nord' could be 'Radio Nord' or 'Le Nord': say more of the name");
  // An empty list has nothing near to suggest, and the message says that instead of pointing to
  // the command that lists stations.
  EXPECT_NE(FindStation(StationList(), "x", "st").error.find("st, which lists no station"),
            std::string::npos);
}

// Frequencies in hundredths of a MHz; current need not be that of a station.
struct Stepping {
  std::optional<int> current;
  int next;
  int previous;
};

// Next is the first station above the current frequency, or the lowest if there is none; previous
// is the last one below, or the highest. From 9000 that gives 9500 and 8820; from 6000, with
// nothing below, previous wraps to 10410.
TEST(StationList, NextAndPreviousWrapAndStartAtTheFirst) {
  const std::vector<Stepping> cases = {
      {std::nullopt, 8820, 8820},  // nothing current: the first station, either way
      {8820, 9500, 10410},         // on the lowest: previous wraps to the highest
      {9500, 10170, 8820},
      {10410, 8820, 10170},        // on the highest: next wraps to the lowest
      {9000, 9500, 8820},          // between two stations
      {6000, 8820, 10410},         // below all
      {90000, 8820, 10410},        // above all
  };
  for (const Stepping& c : cases) {
    SCOPED_TRACE(c.current ? std::to_string(*c.current) : "none");
    // The pointer is used unchecked because the sample list is not empty.
    EXPECT_EQ(Sample().Next(c.current)->hundredths, c.next);
    EXPECT_EQ(Sample().Previous(c.current)->hundredths, c.previous);
  }
  StationList one = List("99 Only\n");
  // With a single station both directions wrap back to it.
  EXPECT_EQ(one.Next(9900)->hundredths, 9900);
  EXPECT_EQ(one.Previous(9900)->hundredths, 9900);
  // An empty list gives a null pointer whether or not something is current, so callers have to
  // check before they use the result.
  EXPECT_EQ(StationList().Next(9900), nullptr);
  EXPECT_EQ(StationList().Previous(std::nullopt), nullptr);
}

struct Planned {
  const char* name;
  ChangeRequest request;
  std::optional<Tuning> current;
  std::optional<Tuning> target;  // empty: refused
  // Part of the expected message, looked at only when target is empty.
  std::string errorMentions;
};

// The other two helpers start from this one and then fill in what their change needs.
ChangeRequest Ask(Change change, int step = kDefaultStepHundredths) {
  ChangeRequest request;
  request.change = change;
  request.stepHundredths = step;
  return request;
}

// Numbers count from 1 in order of frequency, not in the order of the file: 3 is Radio Nord,
// though its line comes first in the sample text.
ChangeRequest AskNumber(int number) {
  ChangeRequest request = Ask(Change::StationNumber);
  request.number = number;
  return request;
}

// Tuning a station takes its mute from the request and not from the current tuning, unlike Next or
// StationNumber, which keep the current one.
ChangeRequest AskStation(const std::string& name, bool muted = false) {
  ChangeRequest request = Ask(Change::Station);
  request.station = name;
  request.muted = muted;
  return request;
}

// Steps are added first, then brought to the grid of 5 and the range. Up by 3 from 10170 is 10173,
// which falls back to 10170, while down by 3 is 10167 and lands on 10165. Down by 84000 would be
// below zero and stops at 6000. With nothing tuned, Up, Down, Mute and Unmute are refused for want
// of a frequency, but Next, Previous and Play can still go to the first station.
TEST(Plan, EachChangeFromEachKindOfCurrent) {
  const std::optional<Tuning> none;
  const std::vector<Planned> cases = {
      {"tune a station", AskStation("radio n"), none, Tuning{10170, false}, ""},
      {"tune a station muted", AskStation("radio n", true), Tuning{9000, false}, Tuning{10170, true}, ""},
      {"tune an unknown station", AskStation("xyz"), none, std::nullopt, "nor a station in st"},
      {"up", Ask(Change::Up), Tuning{10170, true}, Tuning{10175, true}, ""},
      {"down", Ask(Change::Down), Tuning{10170, false}, Tuning{10165, false}, ""},
      // Between two steps the tuner takes the one below, and so does the plan.
      {"up off the grid", Ask(Change::Up, 3), Tuning{10170, false}, Tuning{10170, false}, ""},
      {"down off the grid", Ask(Change::Down, 3), Tuning{10170, false}, Tuning{10165, false}, ""},
      {"up 1 MHz", Ask(Change::Up, 100), Tuning{10170, false}, Tuning{10270, false}, ""},
      {"up clamps", Ask(Change::Up), Tuning{89995, false}, Tuning{90000, false}, ""},
      {"up at the top stays", Ask(Change::Up), Tuning{90000, false}, Tuning{90000, false}, ""},
      {"down clamps", Ask(Change::Down, 84000), Tuning{10170, false}, Tuning{6000, false}, ""},
      {"down at the bottom stays", Ask(Change::Down), Tuning{6000, true}, Tuning{6000, true}, ""},
      {"up from nothing", Ask(Change::Up), none, std::nullopt, "nothing tuned yet to step from"},
      {"down from nothing", Ask(Change::Down), none, std::nullopt, "nothing tuned yet to step from"},
      {"next keeps the mute", Ask(Change::Next), Tuning{9500, true}, Tuning{10170, true}, ""},
      {"next from nothing", Ask(Change::Next), none, Tuning{8820, false}, ""},
      {"previous from nothing", Ask(Change::Previous), none, Tuning{8820, false}, ""},
      {"mute", Ask(Change::Mute), Tuning{9000, false}, Tuning{9000, true}, ""},
      {"mute again", Ask(Change::Mute), Tuning{9000, true}, Tuning{9000, true}, ""},
      {"unmute", Ask(Change::Unmute), Tuning{9000, true}, Tuning{9000, false}, ""},
      {"mute nothing", Ask(Change::Mute), none, std::nullopt, "nothing tuned yet to mute"},
      {"unmute nothing", Ask(Change::Unmute), none, std::nullopt, "nothing tuned yet to unmute"},
      {"toggle to muted", Ask(Change::Toggle), Tuning{9000, false}, Tuning{9000, true}, ""},
      {"toggle to unmuted", Ask(Change::Toggle), Tuning{9000, true}, Tuning{9000, false}, ""},
      {"play unmutes", Ask(Change::Play), Tuning{9000, true}, Tuning{9000, false}, ""},
      {"play from nothing: the first station", Ask(Change::Play), none, Tuning{8820, false}, ""},
      {"station 1, the lowest", AskNumber(1), none, Tuning{8820, false}, ""},
      {"station 3 keeps the mute", AskNumber(3), Tuning{9000, true}, Tuning{10170, true}, ""},
      {"station 4, the last", AskNumber(4), Tuning{9000, false}, Tuning{10410, false}, ""},
      {"no station 5", AskNumber(5), Tuning{9000, false}, std::nullopt, "no station 5: st lists 4"},
      {"no station 0", AskNumber(0), none, std::nullopt, "no station 0: st lists 4"},
  };
  for (const Planned& c : cases) {
    SCOPED_TRACE(c.name);
    PlanOutcome plan = PlanChange(c.request, c.current, Sample(), "st");
    // A refusal is an empty target, so this one comparison covers both outcomes.
    EXPECT_EQ(plan.target, c.target) << plan.error;
    if (!c.target) {
      EXPECT_NE(plan.error.find(c.errorMentions), std::string::npos) << plan.error;
    }
  }
  // Something is tuned here, so the refusal can only come from the empty list.
  PlanOutcome noStations = PlanChange(Ask(Change::Next), Tuning{9000, false}, StationList(), "st");
  EXPECT_EQ(noStations.error,
            "no stations to go to: list them in st, one a line, like: 101.7 Radio Nord");
}

TEST(Plan, CommandsAskForTheirChange) {
  Options tune;
  tune.command = Command::Tune;
  tune.mhz = 101.7;
  tune.muted = true;
  std::optional<ChangeRequest> request = RequestFor(tune);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->change, Change::Frequency);
  // Exact equality is meant: the request carries the number as typed, before any rounding to the
  // tuner's steps.
  EXPECT_EQ(request->mhz, 101.7);
  EXPECT_TRUE(request->muted);
  // The frequency set above is still there, so this also shows that a station's name goes before
  // it.
  tune.station = "nord";
  EXPECT_EQ(RequestFor(tune)->change, Change::Station);
  Options status;
  status.command = Command::Status;
  // Status only reports, so there is no change to ask for and the result is empty.
  EXPECT_FALSE(RequestFor(status));
}

// The name in brackets appears only if a station has the tuned frequency: 10170 is Radio Nord,
// while 9950 is nobody's and gets none. Off-line, the line says that the tuning is the last one
// fmremote made; with nothing tuned that part is dropped.
TEST(StatusText, OnLineOrNotWithTheCurrentTuningAndItsStation) {
  EXPECT_EQ(StatusLine(true, Tuning{10170, false}, Sample()), "on-line: 101.70 MHz unmuted (Radio Nord)");
  EXPECT_EQ(StatusLine(true, Tuning{9950, true}, Sample()), "on-line: 99.50 MHz muted");
  EXPECT_EQ(StatusLine(false, Tuning{8820, true}, Sample()), "off-line; last tuned by fmremote: 88.20 MHz muted (France Inter)");
  EXPECT_EQ(StatusLine(true, std::nullopt, Sample()), "on-line: nothing tuned yet");
  EXPECT_EQ(StatusLine(false, std::nullopt, StationList()), "off-line: nothing tuned yet");
  EXPECT_EQ(FormatMHz(6000), "60.00 MHz");
  EXPECT_EQ(FormatMHz(90000), "900.00 MHz");
  // The hundredths need their leading zero: without it 9005 would read as 90.5.
  EXPECT_EQ(FormatMHz(9005), "90.05 MHz");
}

}  // namespace
}  // namespace fmremote
