// The interactive radio beside a host that publishes its tuner's state: it follows the tuner
// whoever tunes it, shows what it receives, steps from where it really is, and says at once
// when the host has gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "forked_child.h"
#include "process.h"
#include "remote_home.h"
#include "testutil.h"
#include "tuner_host.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using testutil::Finished;
using testutil::Process;

std::vector<TakenRecord> Tunings(const TunerHost& host) {
  std::vector<TakenRecord> records = host.Records();
  std::erase_if(records, [](const TakenRecord& r) { return r.command == lumitune::kHello; });
  return records;
}

bool WaitTunings(const TunerHost& host, size_t count) {
  for (auto deadline = std::chrono::steady_clock::now() + 5s; Tunings(host).size() < count;) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class TunerRadio : public ::testing::Test {
 protected:
  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
};

TEST_F(TunerRadio, FollowsTheTunerWhoeverTunesItAndStepsFromThere) {
  home_.WriteState("frequency 101.70\nmuted no\n");
  TunerHost host({.band = {{9500, {100, true, " 95000.0", "Info", "An example"}},
                           {10400, {40, false, "", "", ""}}},
                  .startHundredths = 9500});
  ASSERT_TRUE(host.WaitServing(5s));
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("95.00 MHz  unmuted", 5s)) << radio.Out();
  EXPECT_TRUE(radio.WaitForOutput("signal 100%, stereo, \" 95000.0\" (Info) \u2014 An example", 5s))
      << radio.Out();

  host.TuneHere(10400, true);  // the F key, another remote
  EXPECT_TRUE(radio.WaitForOutput("104.00 MHz  muted", 5s)) << radio.Out();
  EXPECT_TRUE(radio.WaitForOutput("signal 40%, mono", 5s)) << radio.Out();

  radio.Send("\x1b[A");  // Up: from the tuner's 104.00, muted as it is
  ASSERT_TRUE(WaitTunings(host, 1));
  EXPECT_DOUBLE_EQ(Tunings(host).back().freqMHz, 104.05);
  EXPECT_EQ(Tunings(host).back().command, lumitune::kTuneMuted);
  radio.Send("m");
  ASSERT_TRUE(WaitTunings(host, 2));
  EXPECT_DOUBLE_EQ(Tunings(host).back().freqMHz, 104.05);
  EXPECT_EQ(Tunings(host).back().command, lumitune::kTune);
  EXPECT_TRUE(radio.WaitForOutput("104.05 MHz  unmuted", 5s)) << radio.Out();

  radio.Send("q");
  Finished end = radio.Wait(10s);
  EXPECT_EQ(end.exitCode, 0) << end.out;
}

TEST_F(TunerRadio, ARefusedTuningIsSaidAndTheRealFrequencyShown) {
  TunerHost host({.minMHz = 0.52, .maxMHz = 108.0, .startHundredths = 10795});
  ASSERT_TRUE(host.WaitServing(5s));
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("107.95 MHz", 5s)) << radio.Out();
  radio.Send("\x1b[5~");  // PgUp: 108.95, beyond the radio's range
  EXPECT_TRUE(radio.WaitForOutput("refused: 108.95 MHz is outside the radio's range, 0.520 to "
                                  "108.000 MHz", 5s))
      << radio.Out();
  radio.Send("\x1b[A");  // Up: from where the tuner is, 107.95
  ASSERT_TRUE(WaitTunings(host, 2));
  EXPECT_DOUBLE_EQ(Tunings(host).back().freqMHz, 108.0);
  radio.Send("q");
  EXPECT_EQ(radio.Wait(10s).exitCode, 0);
}

// A host killed outright leaves its record behind; its end is seen at once all the same, a
// tuning asked for then is said to have failed, and q says so with status 1.
TEST_F(TunerRadio, AHostThatDiesIsSaidAtOnceAndTuningsThenFail) {
  testutil::ForkedChild hostProcess(
      [] {
        TunerHost host({.startHundredths = 9900});
        for (;;) ::pause();
        return 0;
      },
      "the host stand-in");
  std::string socket;
  PipeSocketPath(lumitune::kPipeName, &socket);
  std::string record = socket + ".tuner." + std::to_string(hostProcess.Pid());
  for (auto deadline = std::chrono::steady_clock::now() + 5s; !std::filesystem::exists(record);)
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no record at " << record;
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("99.00 MHz", 5s)) << radio.Out();
  hostProcess.Signal(SIGKILL);
  hostProcess.Wait();
  ASSERT_TRUE(std::filesystem::exists(record)) << "the stale record stays";
  EXPECT_TRUE(radio.WaitForOutput("host gone", 5s)) << radio.Out();
  radio.Send("\x1b[A");
  EXPECT_TRUE(radio.WaitForOutput("not tuned: the host has gone", 5s)) << radio.Out();
  EXPECT_EQ(radio.Out().find("99.05 MHz"), std::string::npos) << "shown as if tuned" << radio.Out();
  radio.Send("q");
  Finished end = radio.Wait(10s);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_NE(end.out.find("the last tuning asked for never went out: the host has gone"),
            std::string::npos)
      << end.out;
}

}  // namespace
}  // namespace fmremote_test
