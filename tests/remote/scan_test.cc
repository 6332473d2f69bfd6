// What a scan makes of its readings, and how what it found joins the user's stations file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "scan.h"
#include "stations_save.h"
#include "testutil.h"

namespace fmremote {
namespace {

// The nine expectations follow three runs at threshold 50: 8755 to 8765, 8775 alone and 8785
// alone. The reading of 40 at 8770 is what keeps 8775 from joining the first run.
TEST(ScanStations, EachRunAboveTheThresholdIsOneStationAtItsStrongestStep) {
  std::vector<ScanReading> readings = {
      {8750, 10, false}, {8755, 60, true}, {8760, 95, true}, {8765, 95, false},
      {8770, 40, false}, {8775, 50, false}, {8780, 0, false}, {8785, 100, true},
  };
  std::vector<ScanStation> found = StationsAmong(readings, 50);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].hundredths, 8760);  // the first of two equal peaks
  // Stereo comes from the peak's own reading: 8765 is just as strong but mono, so taking the later
  // peak would turn this false.
  EXPECT_TRUE(found[0].stereo);
  EXPECT_EQ(found[1].hundredths, 8775);  // exactly at the threshold
  EXPECT_EQ(found[2].hundredths, 8785);  // the last step
  // No signal in the table is over 100, so a threshold of 101 leaves nothing.
  EXPECT_TRUE(StationsAmong(readings, 101).empty());
  // The name is quoted as received, its leading blank included; an empty name, as below, leaves
  // out the quotes too.
  EXPECT_EQ(DescribeFound({9500, 100, true, " 95000.0"}), "95.00 MHz, signal 100%, stereo, \" 95000.0\"");
  EXPECT_EQ(DescribeFound({9550, 80, false, ""}), "95.50 MHz, signal 80%, mono");
}

TEST(StationsSave, TheUsersLinesStayAndOnlyWhatTheyLackFollows) {
  StationList list({{9550, "Radio Sud", 2}, {10170, "Inter", 3}});
  const std::string mine = "# mine\n95.5 Radio Sud\n101.7   Inter";  // no line feed at the end
  // An added name must survive being read back. "INTER" meets the user's "Inter" when case is
  // ignored, so its frequency is added to it; "#HASH" would start a comment and "\x1b[2J" holds a
  // control character, so both give way to "FM" and the frequency. In the last case the second
  // 8800 is dropped.
  struct Case {
    std::vector<FoundStation> found;
    std::string appended;
    int added;
  } cases[] = {
      {{}, "", 0},
      {{{9550, "SUD"}, {10170, ""}}, "", 0},  // the user's frequencies, whatever RDS says
      {{{8800, "  NOVA  FM"}}, "\n# found by fmremote scan\n88.00  NOVA FM\n", 1},
      {{{8800, "INTER"}}, "\n# found by fmremote scan\n88.00  INTER 88.00\n", 1},
      {{{8800, ""}, {8900, "#HASH"}, {9000, "\x1b[2J"}},
       "\n# found by fmremote scan\n88.00  FM 88.00\n89.00  FM 89.00\n90.00  FM 90.00\n", 3},
      {{{8800, "SAME"}, {8900, "same"}, {8800, "AGAIN"}},
       "\n# found by fmremote scan\n88.00  SAME\n89.00  same 89.00\n", 2},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes a count that was never set fail even where 0 is expected.
    int added = -1;
    std::string merged = MergedStationsText(mine, list, c.found, &added);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(merged, c.added ? mine + c.appended : mine);
    // One clashing or malformed line would leave the list empty, so this proves that the additions
    // fit beside the user's lines.
    StationsOutcome parsed = ParseStations(merged, "merged");
    EXPECT_TRUE(parsed.list) << parsed.error;
  }
}

TEST(StationsSave, ReplacedWholeKeepingItsModeAndThroughALink) {
  testutil::TempCwd dir;
  std::filesystem::path real = dir.Path() / "real-stations";
  std::filesystem::path link = dir.Path() / "config" / "fmremote" / "stations";
  std::filesystem::create_directories(link.parent_path());
  testutil::WriteFile(real, "95.5 Radio Sud\n");
  ::chmod(real.c_str(), 0604);
  // A rename onto the link's own path would put a plain file in its place, so the save has to
  // reach the file behind it.
  std::filesystem::create_symlink(real, link);
  int added = 0;
  std::string error;
  ASSERT_TRUE(SaveFoundStations(link, StationList({{9550, "Radio Sud", 1}}), {{8800, "NOVA"}},
                                &added, &error))
      << error;
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the user's link is kept";
  // The old text ends in a line feed, so no further one comes before the heading.
  EXPECT_EQ(testutil::ReadFile(real), "95.5 Radio Sud\n# found by fmremote scan\n88.00  NOVA\n");
  struct stat info{};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".stations-")) << entry.path();

  // The directory "new" does not exist yet: the save has to make it.
  std::filesystem::path fresh = dir.Path() / "new" / "stations";
  ASSERT_TRUE(SaveFoundStations(fresh, {}, {{8800, ""}}, &added, &error)) << error;
  EXPECT_EQ(testutil::ReadFile(fresh), "# found by fmremote scan\n88.00  FM 88.00\n");
}

}  // namespace
}  // namespace fmremote
