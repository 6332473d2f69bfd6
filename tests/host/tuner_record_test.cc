// The tuner's published record, end to end: the built host with the FM module on the simulated
// card, tuned by its hotkey and by fmremote, read as another program reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "process.h"
#include "testutil.h"
#include "wait_for.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::Process;

// Each test gets its own pipe directory and runs the real binaries in it. A test starts a host,
// learns its record's path from the pid, and polls the file, since the host writes it in its own
// time.
class TunerRecord : public ::testing::Test {
 protected:
  // A host in `cwd` (dir_ unless given) with the module and `args`, on dir_'s pipe directory.
  std::unique_ptr<Process> Host(std::vector<std::string> args, fs::path cwd = {}) {
    // The plugin goes in front, so a test passes just the options that differ. The module reads
    // its "freq" file from the host's working directory, which is why a second directory can give
    // a second host another frequency.
    args.insert(args.begin(), {"--plugin", FMBRIDGE});
    testutil::Command command(HOST_BIN, std::move(args), cwd.empty() ? dir_.Path() : cwd);
    return std::make_unique<Process>(command);
  }
  fs::path RecordOf(pid_t pid) const {
    return dir_.PipeDir() / ("BROOKTREE.tuner." + std::to_string(pid));
  }
  // The record once it holds `text` (what it holds at the time-out otherwise).
  std::string RecordWith(pid_t pid, const std::string& text) const {
    std::string record;
    // The result of the wait is dropped on purpose: after a time-out the last text read is
    // returned, and the caller's own expectation fails on it. Callers must wait for text that the
    // state before did not have, or they get the older record.
    testutil::WaitFor([&] {
      record = testutil::ReadFile(RecordOf(pid));
      return record.find(text) != std::string::npos;
    });
    return record;
  }
  testutil::Finished Fmremote(std::vector<std::string> args) {
    return testutil::Run({FMREMOTE, std::move(args), dir_.Path()});
  }

  // As a fixture member it outlives the hosts, which are locals of the test bodies.
  testutil::TempPipeCwd dir_;
};

TEST_F(TunerRecord, TheHotkeysTuningIsPublished) {
  dir_.Write("freq", "104.0\n");
  auto host = Host({"--keys", "F"});
  const std::string pid = std::to_string(host->Pid());
  const std::string record = RecordWith(host->Pid(), "frequency");
  EXPECT_EQ(record, "vidora-tuner 1\npid " + pid +
                        "\nseq 1\ntuned 1\nfrequency 104.000\nmuted 0\ndevice card\n");
  struct stat st {};
  // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly owner read
  // and write.
  ASSERT_EQ(stat(RecordOf(host->Pid()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(TunerRecord, RemoteTuningsMutedOrNotArePublished) {
  auto host = Host({"--keys", "x"});  // a key the module ignores: the host runs on
  // fmremote needs the module's pipe, which appears some time after the host starts. The name is
  // matched whole, so a record, "BROOKTREE.tuner." and a pid, does not end the wait early.
  ASSERT_TRUE(testutil::WaitFor([&] { return fs::exists(dir_.PipeDir() / "BROOKTREE"); }));
  auto tune = Fmremote({"tune", "95.5"});
  ASSERT_EQ(tune.exitCode, 0) << tune.err;
  // The ignored key tuned nothing, so the remote's first tuning counts as 1 and the muted one
  // below as 2. The newlines around the count keep "tuned 1" from matching "tuned 12".
  EXPECT_NE(RecordWith(host->Pid(), "frequency 95.500\nmuted 0\n").find("\ntuned 1\n"),
            std::string::npos);
  auto muted = Fmremote({"tune", "88.2", "--muted"});
  ASSERT_EQ(muted.exitCode, 0) << muted.err;
  EXPECT_NE(RecordWith(host->Pid(), "frequency 88.200\nmuted 1\n").find("\ntuned 2\n"),
            std::string::npos);
}

TEST_F(TunerRecord, TheBandSaysSignalStereoAndTheStationsWords) {
  dir_.Write("band", "# two stations\n95.50 80 stereo INTER | Le journal de 8 h\n104 30 mono\n");
  dir_.Write("freq", "95.5\n");
  auto host = Host({"--on-air", "band", "--keys", "F"});
  // The wait is for rds-rt because it is the last key expected here. In the band line, the words
  // before the bar come out as rds-ps and those after it as rds-rt.
  EXPECT_NE(RecordWith(host->Pid(), "rds-rt").find("frequency 95.500\nmuted 0\ndevice card\n"
                                                   "signal 80\nstereo 1\nrds-ps INTER\n"
                                                   "rds-rt Le journal de 8 h\n"),
            std::string::npos);
  auto tune = Fmremote({"tune", "101.7"});
  ASSERT_EQ(tune.exitCode, 0) << tune.err;
  // No station of the band is at 101.7, so signal and stereo are published as 0, not left out:
  // with a band the host knows that nothing is received there.
  const std::string off = RecordWith(host->Pid(), "frequency 101.700");
  EXPECT_NE(off.find("device card\nsignal 0\nstereo 0\n"), std::string::npos) << off;
  EXPECT_EQ(off.find("rds-"), std::string::npos) << "no station, no words: " << off;
}

TEST_F(TunerRecord, ABadBandIsRefusedWithItsLine) {
  dir_.Write("band", "95.50 80 stereo INTER\n96.1 loud\n");
  // The host is expected to end by itself, so it is run to its end. The first band line is valid,
  // which shows that the 2 in the message is the line's number and not a fixed text.
  auto run = testutil::Run({HOST_BIN, {"--plugin", FMBRIDGE, "--on-air", "band"}, dir_.Path()});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "vidora-host: band:2: 'loud' is not a signal in percent (0 to 100)\n");
}

TEST_F(TunerRecord, TheRecordGoesWhenTheHostEnds) {
  dir_.Write("freq", "101.7\n");
  // The 0 is no signal: it stands for the turn that closes the host's input instead.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, 0}) {
    SCOPED_TRACE(signal ? strsignal(signal) : "end of input");
    testutil::Command command(HOST_BIN, {"--plugin", FMBRIDGE}, dir_.Path(),
                              testutil::Input::kPipe);
    Process host(command);
    host.Send("F");
    // The record must have been there before the host ends, or its absence afterwards would prove
    // nothing.
    ASSERT_NE(RecordWith(host.Pid(), "frequency 101.700").find("tuned 1"), std::string::npos);
    if (signal)
      host.Signal(signal);
    else
      host.CloseInput();
    auto end = host.Wait();
    // Exit code 0 is expected for the signals as well: the host must catch them and shut down
    // normally, since a process killed by one would leave its record behind.
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_FALSE(fs::exists(RecordOf(host.Pid())));
    // The scan also finds leftovers under other names, such as a file with a suffix after the pid.
    for (const auto& entry : fs::directory_iterator(dir_.PipeDir()))
      EXPECT_EQ(entry.path().filename().string().find(".tuner."), std::string::npos)
          << entry.path();
  }
}

TEST_F(TunerRecord, TwoHostsInOnePipeDirectoryKeepTheirOwn) {
  testutil::TempDir other;
  dir_.Write("freq", "101.7\n");
  other.Write("freq", "88.2\n");
  auto first = Host({"--keys", "F"});
  // The first host has tuned before the second starts, so the two do not race for the pipe.
  ASSERT_NE(RecordWith(first->Pid(), "frequency 101.700").find("tuned 1"), std::string::npos);
  auto second = Host({"--keys", "F"}, other.Path());  // its module finds the pipe served
  ASSERT_NE(RecordWith(second->Pid(), "frequency 88.200").find("tuned 1"), std::string::npos);
  // Still seq 1 and tuned 1: the second host's tuning left this record alone.
  EXPECT_EQ(testutil::ReadFile(RecordOf(first->Pid())),
            "vidora-tuner 1\npid " + std::to_string(first->Pid()) +
                "\nseq 1\ntuned 1\nfrequency 101.700\nmuted 0\ndevice card\n");
  EXPECT_EQ(testutil::ReadFile(RecordOf(second->Pid())),
            "vidora-tuner 1\npid " + std::to_string(second->Pid()) +
                "\nseq 1\ntuned 1\nfrequency 88.200\nmuted 0\ndevice card\n");
  second->Signal(SIGTERM);
  second->Wait();
  EXPECT_FALSE(fs::exists(RecordOf(second->Pid())));
  EXPECT_TRUE(fs::exists(RecordOf(first->Pid()))) << "one host's end takes only its own record";
}

// A flood of hotkey tunings: a reader looping on the record never sees part of one, and the
// last tuning is the one the record keeps. The flood goes on until the reader has read the
// record many times while it was being replaced.
TEST_F(TunerRecord, AReaderNeverSeesHalfARecordAndTheLastStateStays) {
  constexpr int kReads = 300;
  dir_.Write("freq", "99.9\n");
  std::atomic<bool> stop{false};
  // The counters are atomic because both threads use them during the flood. The string below is
  // not: the reader alone writes it, and it is read only after the join.
  std::atomic<int> reads{0}, torn{0};
  std::string bad;
  testutil::Command command(HOST_BIN, {"--plugin", FMBRIDGE}, dir_.Path(), testutil::Input::kPipe);
  Process host(command);
  const fs::path path = RecordOf(host.Pid());
  std::thread reader([&] {
    while (!stop) {
      const std::string text = testutil::ReadFile(path);
      if (text.empty()) continue;  // not there yet
      ++reads;
      // With no band given, the device line is the record's last, so a whole record has both this
      // start and this end.
      if (!text.starts_with("vidora-tuner 1\n") || !text.ends_with("device card\n")) {
        ++torn;
        bad = text;
      }
    }
  });
  int presses = 0;
  // The count grows by 50 after each send, so it equals the keys sent: three batches give 150. The
  // 60 s limit ends the flood if the reads never reach their number.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       reads < kReads && std::chrono::steady_clock::now() < until; presses += 50)
    host.Send(std::string(50, 'F'));
  // tuned counts tunings, not records, so it reaches the full number even when many share one
  // record. The newline keeps 150 from matching 1500.
  const std::string record = RecordWith(host.Pid(), "tuned " + std::to_string(presses) + "\n");
  // The thread is joined before the expectations. A fatal assertion ahead of the join would
  // destroy a joinable thread and terminate the whole test program.
  stop = true;
  reader.join();
  EXPECT_NE(record.find("tuned " + std::to_string(presses) + "\nfrequency 99.900\n"),
            std::string::npos)
      << record;
  EXPECT_GE(reads.load(), kReads);
  EXPECT_EQ(torn.load(), 0) << bad;
}

}  // namespace
}  // namespace hosttest
