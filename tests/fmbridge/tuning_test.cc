// SetFreq's bytes and log lines, the "alps" switch, the mute request, and the tuning lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <thread>

#include "fakebus.h"
#include "forked_child.h"
#include "fmbridge.h"
#include "lumitune.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::WriteFile;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets the table and the address directly instead of calling PLINIT, so no banner or address line
// precedes the tuning lines and the log can be compared whole.
class Tuning : public ::testing::Test {
 protected:
  void SetUp() override {
    fmbridge::Pl = fakebus::Table();
    fmbridge::i2c_addr = 0xC2;
  }
  testutil::TempCwd cwd;
};

// A tuning's inputs (frequency in MHz, switch file, mute request), the four bytes it must send,
// its log text and the mute request left behind.
struct TuneCase {
  double mhz;
  bool alps;
  int32_t mute;
  uint8_t control, band, high, low;
  const char* log;
  int32_t muteAfter;
  friend void PrintTo(const TuneCase& c, std::ostream* os) {
    *os << c.mhz << " MHz" << (c.alps ? " alps" : "") << " mute " << c.mute;
  }
};

class TuningTable : public Tuning, public ::testing::WithParamInterface<TuneCase> {};

// Checks the globals as well as the bus, so the module's record of the last tuning must agree with
// what was sent.
TEST_P(TuningTable, SendsControlThenDividerAndLogs) {
  const TuneCase& c = GetParam();
  // An empty file is enough: the switch is the file's presence, not its contents.
  if (c.alps) WriteFile("alps", "");
  fmbridge::mute = c.mute;
  EXPECT_EQ(fmbridge::SetFreq(lumitune::ToHundredths(c.mhz)), 0);

  EXPECT_EQ(fakebus::Writes(), (std::vector<fakebus::Write>{{0xC2, c.control, c.band, 1, {}},
                                                            {0xC2, c.high, c.low, 1, {}}}));
  EXPECT_EQ(ReadFile("kavtun.log"), c.log);
  EXPECT_EQ(fmbridge::mute, c.muteAfter);
  EXPECT_EQ(fmbridge::control, c.control);
  EXPECT_EQ(fmbridge::band, c.band);
  // The divider goes out high byte first: 0x08 and 0xC8 make 0x08C8, which is 2248.
  EXPECT_EQ(fmbridge::N, (c.high << 8) | c.low);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuningTable,
    ::testing::Values(
        TuneCase{101.7, false, 0, 0x88, 0xA6, 0x08, 0xC8, "unmute\r\nNew frequency: 101.70\r\n", 0},
        TuneCase{101.7, false, 1, 0x88, 0xAE, 0x08, 0xC8, "mute\r\nNew frequency: 101.70\r\n", 0},
        TuneCase{101.7, false, -7, 0x88, 0xAE, 0x08, 0xC8, "mute\r\nNew frequency: 101.70\r\n", 0},
        TuneCase{101.7, true, 0, 0x86, 0x04, 0x08, 0xC8, "New frequency: 101.70\r\n", 0},
        TuneCase{101.7, true, 1, 0x86, 0x04, 0x08, 0xC8, "New frequency: 101.70\r\n", 1},
        // The divider is truncated, the log keeps the asked frequency.
        TuneCase{101.72, false, 0, 0x88, 0xA6, 0x08, 0xC8, "unmute\r\nNew frequency: 101.72\r\n", 0},
        TuneCase{101.74, false, 0, 0x88, 0xA6, 0x08, 0xC8, "unmute\r\nNew frequency: 101.74\r\n", 0},
        TuneCase{101.75, false, 0, 0x88, 0xA6, 0x08, 0xC9, "unmute\r\nNew frequency: 101.75\r\n", 0},
        // Clamps, at and beyond both ends.
        TuneCase{60.0, false, 0, 0x88, 0xA6, 0x05, 0x86, "unmute\r\nNew frequency: 60.00\r\n", 0},
        TuneCase{59.99, false, 0, 0x88, 0xA6, 0x05, 0x86, "unmute\r\nNew frequency: 60.00\r\n", 0},
        TuneCase{50.0, false, 0, 0x88, 0xA6, 0x05, 0x86, "unmute\r\nNew frequency: 60.00\r\n", 0},
        TuneCase{0.0, false, 0, 0x88, 0xA6, 0x05, 0x86, "unmute\r\nNew frequency: 60.00\r\n", 0},
        TuneCase{-88.0, false, 0, 0x88, 0xA6, 0x05, 0x86, "unmute\r\nNew frequency: 60.00\r\n", 0},
        TuneCase{-kInf, false, 0, 0x88, 0xA6, 0x05, 0x86, "unmute\r\nNew frequency: 60.00\r\n", 0},
        TuneCase{900.0, false, 0, 0x88, 0xA6, 0x47, 0x26, "unmute\r\nNew frequency: 900.00\r\n", 0},
        TuneCase{900.01, false, 0, 0x88, 0xA6, 0x47, 0x26, "unmute\r\nNew frequency: 900.00\r\n", 0},
        TuneCase{1000.0, false, 0, 0x88, 0xA6, 0x47, 0x26, "unmute\r\nNew frequency: 900.00\r\n", 0},
        TuneCase{kInf, false, 0, 0x88, 0xA6, 0x47, 0x26, "unmute\r\nNew frequency: 900.00\r\n", 0}));

TEST_F(Tuning, AMuteRequestIsConsumedByOneTuning) {
  fmbridge::mute = 1;
  fmbridge::SetFreq(10170);
  fmbridge::SetFreq(10170);
  auto writes = fakebus::Writes();
  ASSERT_EQ(writes.size(), 4u);
  // Indices 0 and 2 are the control writes of the two tunings; 1 and 3 are their dividers.
  EXPECT_EQ(writes[0].second, 0xAEu);
  EXPECT_EQ(writes[2].second, 0xA6u) << "the next tuning is not muted";
}

TEST_F(Tuning, AlpsIsLookedAtOnEveryTuning) {
  struct Case {
    const char* what;
    void (*make)();
    uint8_t control;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0x88},
      {"empty file", [] { WriteFile("alps", ""); }, 0x86},
      {"read-only file", [] { WriteFile("alps", "x"); chmod("alps", 0); }, 0x86},
      {"directory", [] { std::filesystem::create_directory("alps"); }, 0x88},
      {"symlink to a file", [] { WriteFile("t", ""); symlink("t", "alps"); }, 0x86},
      {"symlink to a directory", [] { std::filesystem::create_directory("d"); symlink("d", "alps"); }, 0x88},
      {"dangling symlink", [] { symlink("nowhere", "alps"); }, 0x88},
      {"fifo", [] { mkfifo("alps", 0600); }, 0x86},
      // What a 32-bit stat fails on (EOVERFLOW) unless built for 64-bit sizes and times: a file
      // past 2 GiB (sparse, so no disk is spent) and one dated after January 2038.
      {"file of 3 GiB",
       [] { WriteFile("alps", ""); std::filesystem::resize_file("alps", 3ull << 30); }, 0x86},
      {"file dated 2040", [] { ASSERT_EQ(std::system("touch -d @2208988800 alps"), 0); }, 0x86},
  };
  for (const Case& c : cases) {
    for (const char* p : {"alps", "t", "d"}) std::filesystem::remove_all(p);
    c.make();
    size_t before = fakebus::WriteCount();
    fmbridge::SetFreq(10170);
    ASSERT_EQ(fakebus::WritesSince(before).size(), 2u) << c.what;
    EXPECT_EQ(fakebus::WritesSince(before)[0].first, c.control) << c.what;
  }
}

TEST_F(Tuning, NotANumberIsRefused) {
  // NaN compares false with both limits, so range checks alone would let it through to the
  // divider. The sign and the signalling form must make no difference.
  for (double nan : {std::nan(""), -std::nan(""), std::numeric_limits<double>::signaling_NaN()}) {
    fmbridge::mute = 1;
    EXPECT_EQ(fmbridge::SetFreq(nan), 0);
  }
  EXPECT_TRUE(fakebus::Writes().empty());
  EXPECT_EQ(ReadFile("kavtun.log"), "");
}

TEST_F(Tuning, NoTunerStillWritesToAddressZero) {
  fmbridge::i2c_addr = 0;
  // Tune takes the mute request and the frequency together, the latter in hundredths of a MHz:
  // 10170 is 101.70 MHz.
  fmbridge::Tune(0, 10170);
  auto writes = fakebus::Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].addr, 0u);
  EXPECT_EQ(writes[1].addr, 0u);
}

TEST_F(Tuning, LogThatCannotBeOpenedStillTunes) {
  // A directory under the log's name makes opening it for writing fail.
  std::filesystem::create_directory("kavtun.log");
  fmbridge::Tune(0, 10170);
  EXPECT_EQ(fakebus::Writes().size(), 2u);
}

// The log is kept open between tunings, yet a user who removes, empties or replaces it meanwhile
// sees what an open at every tuning gives: the next tuning's lines in the file the name now
// names, made anew if it is gone, and none in what is no file.
TEST_F(Tuning, ALogRemovedEmptiedOrReplacedMeanwhileIsOpenedAgain) {
  const std::string lines = "unmute\r\nNew frequency: 101.70\r\n";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string after;  // the log after the next tuning; empty: no file
  };
  const Case cases[] = {
      {"removed", [] { std::filesystem::remove("kavtun.log"); }, lines},
      {"emptied in place", [] { std::filesystem::resize_file("kavtun.log", 0); }, lines},
      {"replaced by another file",
       [] {
         WriteFile("new", "theirs\r\n");
         std::filesystem::rename("new", "kavtun.log");
       },
       "theirs\r\n" + lines},
      {"replaced by a directory",
       [] {
         std::filesystem::remove("kavtun.log");
         std::filesystem::create_directory("kavtun.log");
       },
       ""},
      {"made read-only (a user is refused, root is not)",
       [] { chmod("kavtun.log", 0444); },
       geteuid() == 0 ? lines + lines : lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("kavtun.log");
    fmbridge::Tune(0, 10170);
    ASSERT_EQ(ReadFile("kavtun.log"), lines);
    c.change();
    testing::internal::CaptureStderr();
    fmbridge::Tune(0, 10170);
    testing::internal::GetCapturedStderr();
    if (c.after.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory("kavtun.log"));
    } else {
      EXPECT_EQ(ReadFile("kavtun.log"), c.after);
    }
  }
  EXPECT_EQ(fakebus::Writes().size(), 4u * std::size(cases)) << "every tuning tuned";
}

// A tuner log that cannot be opened costs its lines and is named once per start on standard
// error; the tuner is programmed all the same.
TEST_F(Tuning, ALogThatCannotBeOpenedIsNamedOncePerStart) {
  fakebus::TheBus().Answer({0xC2});  // a card with its tuner: the log's line is all there is to say
  std::filesystem::create_directory("kavtun.log");
  const std::string line = "fmbridge: kavtun.log cannot be opened (Is a directory); its lines are lost\n";
  for (int start = 0; start < 2; ++start) {
    testing::internal::CaptureStderr();
    {
      base::FairMutexLock hold(fmbridge::tuneLock);
      fmbridge::InitStructures();
    }
    for (int i = 0; i < 3; ++i) fmbridge::Tune(0, 10170);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << "start " << start;
  }
  EXPECT_EQ(fakebus::Writes().size(), 12u) << "two starts, three tunings each, two writes each";
}

// A write that stops short (here the file size limit, as a full disk would) leaves no part of a
// tuning's lines in the log, and is said once on standard error; once there is room again the
// next tuning's lines follow whole.
TEST_F(Tuning, ALineReachesTheLogWholeOrNotAtAll) {
  fakebus::TheBus().Answer({0xC2});
  testutil::ForkedChild child(
      [] {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) return 1;
        {
          base::FairMutexLock hold(fmbridge::tuneLock);
          fmbridge::InitStructures();
        }
        struct stat st {};
        rlimit room {};
        if (::stat("kavtun.log", &st) != 0 || ::getrlimit(RLIMIT_FSIZE, &room) != 0) return 2;
        rlimit little = room;
        little.rlim_cur = static_cast<rlim_t>(st.st_size) + 40;  // one tuning's lines, and 9 bytes
        if (::setrlimit(RLIMIT_FSIZE, &little) != 0) return 3;
        for (double hundredths : {9000.0, 9100.0, 9200.0}) fmbridge::Tune(0, hundredths);
        if (::setrlimit(RLIMIT_FSIZE, &room) != 0) return 4;
        fmbridge::Tune(0, 9300);
        return 0;
      },
      "the tuning child");
  ASSERT_EQ(child.Wait(), 0);
  std::string log = ReadFile("kavtun.log");
  const std::string lines = "unmute\r\nNew frequency: 90.00\r\nunmute\r\nNew frequency: 93.00\r\n";
  ASSERT_GE(log.size(), lines.size()) << log;
  EXPECT_EQ(log.substr(log.size() - lines.size()), lines) << log;
  EXPECT_EQ(log.find("91.00"), std::string::npos) << "nothing of the tunings that did not fit";
  EXPECT_EQ(ReadFile("err.txt"),
            "fmbridge: kavtun.log: lines could not be written (File too large) and are lost; "
            "said once\n");
}

// Two hosts in one directory tuning at the very same moment: the other holds the tuner log's
// lock while it writes its tuning's lines (here for 10 ms); this tuning waits its turn rather
// than lose its lines, and both tunings are in the log, whole and one after the other.
TEST_F(Tuning, ALogTheOtherHostHoldsForOneTuningIsWaitedFor) {
  fakebus::TheBus().Answer({0xC2});
  fmbridge::Tune(0, 9000);
  const std::string before = ReadFile("kavtun.log");
  const std::string theirs = "unmute\r\nNew frequency: 99.00\r\n";
  testutil::CrossSignal locked;
  testutil::ForkedChild other(
      [&] {
        int fd = ::open("kavtun.log", O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !locked.Post()) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::write(fd, theirs.data(), theirs.size()) != static_cast<ssize_t>(theirs.size()))
          return 2;
        return ::close(fd) == 0 ? 0 : 3;  // the lock goes with it
      },
      "the other host");
  ASSERT_TRUE(locked.Await());
  testing::internal::CaptureStderr();
  fmbridge::Tune(0, 10170);
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(other.Wait(), 0);
  EXPECT_EQ(ReadFile("kavtun.log"), before + theirs + "unmute\r\nNew frequency: 101.70\r\n");
  EXPECT_EQ(said, "");
}

// Two threads tuning at once: each tuning's two writes stay together, and each thread's mute
// request lands on its own tuning.
TEST_F(Tuning, ConcurrentTuningsNeverInterleave) {
  constexpr int kEach = 300;
  // Each thread keeps one mute value and one frequency, so a pair of writes reveals which request
  // it came from.
  auto run = [](int32_t muted, double f) {
    for (int i = 0; i < kEach; ++i) fmbridge::Tune(muted, f);
  };
  std::thread a(run, 1, 10170.0), b(run, 0, 9950.0);
  a.join();
  b.join();

  auto writes = fakebus::Writes();
  // Two threads, 300 tunings each, two writes per tuning: 1200.
  ASSERT_EQ(writes.size(), 4u * kEach);
  // Steps by whole tunings. If another thread's write slipped between two halves, the thread ids
  // in some pair would differ.
  for (size_t i = 0; i < writes.size(); i += 2) {
    const auto& ctl = writes[i];
    const auto& div = writes[i + 1];
    ASSERT_EQ(ctl.thread, div.thread) << "pair " << i / 2 << " torn";
    ASSERT_EQ(ctl.first, 0x88u);
    bool muted = ctl.second == 0xAE;
    ULONG divider = (div.first << 8) | div.second;
    // Muted belongs with 101.70 MHz (0x08C8) and unmuted with 99.50 MHz (0x089C). A crossed pair
    // means one thread's request was used by the other's tuning.
    ASSERT_EQ(divider, muted ? 0x08C8u : 0x089Cu) << "mute request on the wrong tuning";
  }
  std::string log = ReadFile("kavtun.log");
  size_t lines = 0;
  // Moving one past each match keeps find from returning the same position for ever.
  for (size_t at = 0; (at = log.find("New frequency: ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u * kEach) << "serialised tunings never lose a log line";
}

}  // namespace
