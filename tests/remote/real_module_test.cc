// fmremote against the real module: vidora-host with fmbridge on the simulated card, whose
// tuner prints a line for every tuning.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "process.h"
#include "remote_home.h"
#include "state_file.h"
#include "testutil.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using testutil::Finished;
using testutil::Process;

class RealModule : public ::testing::Test {
 protected:
  Finished Fmremote(const std::vector<std::string>& args) {
    return testutil::Run({FMREMOTE_PATH, args, dir_.Path()});
  }

  void StartHost(const std::string& keys = "x") {
    // A key the module ignores keeps the host running on its own until it is stopped.
    host_ = std::make_unique<Process>(
        testutil::Command{HOST_PATH, {"--plugin", FMBRIDGE_PATH, "--keys", keys}, dir_.Path()});
  }

  // The simulated tuner's lines so far.
  std::vector<std::string> TunerLines() const {
    return testutil::LinesStarting(host_->Out(), {"tuner "});
  }

  // The count-th tuner line, once there is one (empty after the time-out).
  std::string TunerLine(size_t count, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (TunerLines().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return {};
      std::this_thread::sleep_for(20ms);
    }
    return TunerLines()[count - 1];
  }

  bool HostSaid(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (host_->Out().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  void StopHost() {
    ::kill(host_->Pid(), SIGTERM);
    Finished end = host_->Wait(10s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
  }

  void TuneBoth() {
    Finished tune = Fmremote({"tune", "101.7"});
    EXPECT_EQ(tune.exitCode, 0) << tune.err;
    EXPECT_TRUE(HostSaid("101.70 MHz unmuted", 2s)) << host_->Out();
    Finished muted = Fmremote({"tune", "99.5", "--muted"});
    EXPECT_EQ(muted.exitCode, 0) << muted.err;
    EXPECT_TRUE(HostSaid("99.50 MHz muted", 2s)) << host_->Out();
  }

  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
  std::unique_ptr<Process> host_;
};

TEST_F(RealModule, TunesTheServingModule) {
  StartHost();
  Finished status = Fmremote({"status"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "on-line: nothing tuned yet\n");
  TuneBoth();
  Finished after = Fmremote({"status"});
  EXPECT_EQ(after.out, "on-line: 99.50 MHz muted\n") << after.err;
  StopHost();
}

constexpr char kStations[] =
    "# the test's stations\n"
    "101.7  Radio Nord   # the local one\n"
    "88.2   France Inter\n"
    "\n"
    "95.0   Radio Sud\n";

struct Step {
  std::vector<std::string> args;
  std::string out;    // fmremote's standard output
  std::string tuner;  // what the simulated tuner then says
};

// Each command of the radio, in turn, against vidora-host with fmbridge: what fmremote says,
// what the tuner gets, and what the next command goes from.
TEST_F(RealModule, EveryCommandTunesTheModuleAndKeepsItsState) {
  home_.WriteStations(kStations);
  StartHost();
  Finished list = Fmremote({"stations"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "   88.20 MHz  France Inter\n   95.00 MHz  Radio Sud\n  101.70 MHz  Radio Nord\n");
  const std::vector<Step> steps = {
      {{"tune", "radio n"}, "tuned to 101.70 MHz unmuted (Radio Nord)\n", "101.70 MHz unmuted"},
      {{"next"}, "tuned to 88.20 MHz unmuted (France Inter)\n", "88.20 MHz unmuted"},  // wraps
      {{"prev"}, "tuned to 101.70 MHz unmuted (Radio Nord)\n", "101.70 MHz unmuted"},  // back
      {{"up"}, "tuned to 101.80 MHz unmuted\n", "101.80 MHz unmuted"},
      {{"down", "0.55"}, "tuned to 101.25 MHz unmuted\n", "101.25 MHz unmuted"},
      {{"mute"}, "tuned to 101.25 MHz muted\n", "101.25 MHz muted"},
      {{"prev"}, "tuned to 95.00 MHz muted (Radio Sud)\n", "95.00 MHz muted"},
      {{"unmute"}, "tuned to 95.00 MHz unmuted (Radio Sud)\n", "95.00 MHz unmuted"},
      {{"tune", "FRANCE", "inter", "--muted"}, "tuned to 88.20 MHz muted (France Inter)\n",
       "88.20 MHz muted"},
      {{"down", "100"}, "tuned to 60.00 MHz muted\n", "60.00 MHz muted"},  // kept in the range
      {{"tune", "90.05"}, "tuned to 90.05 MHz unmuted\n", "90.05 MHz unmuted"},
  };
  size_t tuned = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.args));
    Finished run = Fmremote(step.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, step.out);
    EXPECT_TRUE(run.err.empty()) << run.err;
    std::string line = TunerLine(++tuned);
    EXPECT_NE(line.find(step.tuner), std::string::npos) << line;
  }
  EXPECT_EQ(home_.State(), fmremote::StateText({9005, false}));
  ASSERT_TRUE(Fmremote({"tune", "radio s", "--muted"}).exitCode == 0);
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "on-line: 95.00 MHz muted (Radio Sud)\n");
  Finished marked = Fmremote({"stations"});
  EXPECT_EQ(marked.out,
            "   88.20 MHz  France Inter\n*  95.00 MHz  Radio Sud  (muted)\n  101.70 MHz  Radio Nord\n");
  StopHost();
  // With the module gone the remote still says what it last tuned, and that it is off-line.
  Finished offline = Fmremote({"status", "--timeout", "0.3"});
  EXPECT_EQ(offline.exitCode, 1);
  EXPECT_EQ(offline.out, "off-line: 95.00 MHz muted (Radio Sud)\n");
}

// A stations file with a bad line stops every command that reads it, before the pipe: nothing
// is tuned and nothing is kept.
TEST_F(RealModule, ABadStationsFileStopsEachCommandAndTunesNothing) {
  home_.WriteStations("101.7 Radio Nord\n88,2 France Inter\n");
  StartHost();
  std::string expected = "fmremote: " + home_.StationsFile().string() +
                         ":2: '88,2' is not a frequency in MHz: a line is a frequency (like "
                         "101.7), blanks, then the station's name\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"tune", "101.7"}, {"tune", "nord"}, {"next"}, {"prev"}, {"up"},
        {"down"}, {"mute"}, {"unmute"}, {"stations"}, {"status"}, {"mpris"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Finished run = Fmremote(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, expected);
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  std::this_thread::sleep_for(1200ms);  // more than a cycle of the module's
  EXPECT_TRUE(TunerLines().empty()) << host_->Out();
  EXPECT_FALSE(std::filesystem::exists(home_.StateFile()));
  StopHost();
}

TEST_F(RealModule, UnknownAndAmbiguousStationsTuneNothing) {
  home_.WriteStations(kStations);
  StartHost();
  Finished unknown = Fmremote({"tune", "Radio Nordic"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "fmremote: 'Radio Nordic' is not a frequency in MHz (write it like "
                         "101.7), nor a station in " +
                             home_.StationsFile().string() + " (fmremote stations lists them)\n");
  Finished ambiguous = Fmremote({"tune", "radio"});
  EXPECT_EQ(ambiguous.exitCode, 2);
  EXPECT_EQ(ambiguous.err,
            "fmremote: 'radio' could be 'Radio Sud' or 'Radio Nord': say more of the name\n");
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(TunerLines().empty()) << host_->Out();
  StopHost();
}

// The remote knows only what it sent: the module's F hotkey tunes without telling it.
TEST_F(RealModule, AHotkeyTuningIsNotInTheRemotesState) {
  home_.WriteStations(kStations);
  testutil::WriteFile(dir_.Path() / "freq", "97.3\n");
  StartHost("F");
  EXPECT_NE(TunerLine(1).find("97.30 MHz unmuted"), std::string::npos) << host_->Out();
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.out, "on-line: nothing tuned yet\n") << status.err;
  Finished next = Fmremote({"next"});  // from nothing: the first station, not the one above 97.3
  EXPECT_EQ(next.out, "tuned to 88.20 MHz unmuted (France Inter)\n") << next.err;
  StopHost();
}

// fmremote comes first and serves the pipe; the module joins it as it starts.
TEST_F(RealModule, TunesTheModuleThatJoinsItsPipe) {
  Process tune({FMREMOTE_PATH, {"tune", "101.7"}, dir_.Path()});
  std::this_thread::sleep_for(300ms);
  StartHost();
  Finished first = tune.Wait(10s);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(HostSaid("101.70 MHz unmuted", 2s)) << host_->Out();
  // The module has taken the pipe over as the server by now, or does so within its next cycle.
  Finished muted = Fmremote({"tune", "99.5", "--muted"});
  EXPECT_EQ(muted.exitCode, 0) << muted.err;
  EXPECT_TRUE(HostSaid("99.50 MHz muted", 2s)) << host_->Out();
  StopHost();
}

}  // namespace
}  // namespace fmremote_test
