// fmremote against a host that publishes its tuner's state: status says what the tuner has,
// the tunings say what it took or refused, and go from where it really is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "process.h"
#include "remote_home.h"
#include "state_file.h"
#include "testutil.h"
#include "tuner_host.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using testutil::Finished;

class TunerLink : public ::testing::Test {
 protected:
  Finished Fmremote(const std::vector<std::string>& args) {
    return testutil::Run({FMREMOTE_PATH, args, dir_.Path()});
  }
  // The tunings the host was sent, beside the hellos.
  static std::vector<TakenRecord> Tunings(const TunerHost& host) {
    std::vector<TakenRecord> records = host.Records();
    std::erase_if(records, [](const TakenRecord& r) { return r.command == lumitune::kHello; });
    return records;
  }

  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
};

OnAir Vivid95() {
  return {100, true, " 95000.0", "Info", "An example of Radio Text"};
}

TEST_F(TunerLink, StatusSaysWhatTheTunerHasAsTheHostPublishedIt) {
  home_.WriteStations("88.0 Radio Ouest\n");
  home_.WriteState("frequency 88.00\nmuted no\n");  // what fmremote last sent: not the truth
  TunerHost host({.band = {{9500, Vivid95()}}, .startHundredths = 9500});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out,
            "on-line: 95.00 MHz unmuted, signal 100%, stereo, \" 95000.0\" (Info) \u2014 An "
            "example of Radio Text\n");
}

TEST_F(TunerLink, StatusOfAHostThatPublishesNothingIsTodaysWords) {
  home_.WriteStations("88.0 Radio Ouest\n");
  home_.WriteState("frequency 88.00\nmuted no\n");
  TunerHost host({.publish = false});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "on-line: 88.00 MHz unmuted (Radio Ouest)\n");
}

// The host says what it did only after the module has answered: the reply waits for its count
// of tunings to pass the one seen before.
TEST_F(TunerLink, TuneNamesWhatTheTunerTookOnceTheHostSaysIt) {
  TunerHost host({.startHundredths = 9500, .publishDelay = 300ms});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished run = Fmremote({"tune", "101.749"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tuned to 101.70 MHz unmuted (asked for 101.749 MHz)\n");
  EXPECT_EQ(host.Tuned(), 1u);
  EXPECT_EQ(home_.State(), fmremote::StateText({10170, false}));
}

// A host that coalesces a crowd's tunings says them only at its spell's end. The next remote's
// turn does not wait for that; neither remote claims what the record cannot tell of its own
// tuning, and the state is the last tuning's.
TEST_F(TunerLink, TheTurnPassesOnBeforeTheHostSaysWhatItsTunerDid) {
  TunerHost host({.startHundredths = 9500, .spell = 3000ms});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished first, second;
  std::thread one([&] { first = Fmremote({"tune", "101.7"}); });
  std::thread two([&] { second = Fmremote({"tune", "102.3"}); });
  one.join();
  two.join();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(first.out, "tuned to 101.70 MHz unmuted\n");
  EXPECT_EQ(second.out, "tuned to 102.30 MHz unmuted\n");
  std::vector<TakenRecord> tunings = Tunings(host);
  ASSERT_EQ(tunings.size(), 2u);
  std::optional<std::chrono::steady_clock::time_point> said = host.PublishedAt(1);
  ASSERT_TRUE(said);
  EXPECT_LT(tunings[1].readAt, *said) << "the second tuning waited for the record of the first";
  const int last = tunings[1].freqMHz > 102.0 ? 10230 : 10170;
  EXPECT_EQ(home_.State(), fmremote::StateText({last, false}));
}

TEST_F(TunerLink, ARefusalIsSaidWithTheRangeAndExitsOne) {
  home_.WriteState("frequency 95.00\nmuted no\n");
  TunerHost host(
      {.minMHz = 0.52, .maxMHz = 108.0, .startHundredths = 9500, .publishDelay = 200ms});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished run = Fmremote({"tune", "200"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "fmremote: the radio refused the tuning: 200.00 MHz is outside the radio's range, "
            "0.520 to 108.000 MHz; it stays at 95.00 MHz unmuted\n");
  EXPECT_EQ(home_.State(), fmremote::StateText({9500, false})) << "no refused tuning is kept";
  EXPECT_EQ(host.Hundredths(), 9500);
}

// After the F key or another viewer's remote moved the tuner, every step goes from where the
// tuner is, not from what this remote sent last.
TEST_F(TunerLink, StepsAndMuteGoFromTheTunersRealFrequency) {
  home_.WriteStations("95.0 Radio Sud\n104.5 Radio Est\n107.0 Radio Nord\n");
  home_.WriteState("frequency 95.05\nmuted no\n");
  TunerHost host({.startHundredths = 9505});
  ASSERT_TRUE(host.WaitServing(5s));
  struct Case {
    std::vector<std::string> args;
    double sent;
    unsigned char command;
    const char* said;
  } cases[] = {
      {{"up"}, 104.05, lumitune::kTune, "tuned to 104.05 MHz unmuted\n"},
      {{"mute"}, 104.05, lumitune::kTuneMuted, "tuned to 104.05 MHz muted\n"},
      {{"next"}, 104.5, lumitune::kTuneMuted, "tuned to 104.50 MHz muted (Radio Est)\n"},
      {{"down", "1"}, 103.5, lumitune::kTuneMuted, "tuned to 103.50 MHz muted\n"},
  };
  host.TuneHere(10400, false);
  for (const Case& c : cases) {
    size_t before = Tunings(host).size();
    Finished run = Fmremote(c.args);
    ASSERT_EQ(run.exitCode, 0) << c.args[0] << ": " << run.err;
    EXPECT_EQ(run.out, c.said);
    std::vector<TakenRecord> tunings = Tunings(host);
    ASSERT_EQ(tunings.size(), before + 1);
    EXPECT_DOUBLE_EQ(tunings.back().freqMHz, c.sent) << c.args[0];
    EXPECT_EQ(tunings.back().command, c.command) << c.args[0];
  }
}

// With nothing of this remote's current, a mute or a step still goes from what the tuner has.
TEST_F(TunerLink, WithNothingOfOursCurrentTheTunersFrequencyIsWhereStepsGoFrom) {
  TunerHost host({.startHundredths = 10400});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished mute = Fmremote({"mute"});
  EXPECT_EQ(mute.exitCode, 0) << mute.err;
  EXPECT_EQ(mute.out, "tuned to 104.00 MHz muted\n");
  EXPECT_EQ(home_.State(), fmremote::StateText({10400, true}));
}

// A small band: a strong station with a name and the skirt of its signal on the next step, a
// station without RDS, and one too weak for the threshold.
std::map<int, OnAir> SmallBand() {
  return {{8800, {90, true, "INTER", "", "Le journal"}},
          {8805, {60, true, "", "", ""}},
          {9550, {80, false, "", "", ""}},
          {10400, {30, false, "WEAK", "", ""}}};
}

class Scan : public TunerLink {
 protected:
  std::vector<TakenRecord> TuningsSince(const TunerHost& host, size_t from) {
    std::vector<TakenRecord> all = Tunings(host);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
};

TEST_F(Scan, FindsExactlyTheBandsStationsMutedAndPutsTheTunerBack) {
  TunerHost host({.band = SmallBand(), .startHundredths = 10170});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished run = Fmremote({"scan", "87.5", "105", "--dwell", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "88.00 MHz, signal 90%, stereo, \"INTER\"\n95.50 MHz, signal 80%, mono\n");
  EXPECT_NE(run.err.find("2 stations in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the tuner is back at 101.70 MHz unmuted"), std::string::npos) << run.err;
  std::vector<TakenRecord> tunings = Tunings(host);
  ASSERT_GE(tunings.size(), 352u);  // every step, the looks again, the way back
  for (size_t i = 0; i + 1 < tunings.size(); ++i)
    ASSERT_EQ(tunings[i].command, lumitune::kTuneMuted) << "tuning " << i << " not muted";
  EXPECT_DOUBLE_EQ(tunings[0].freqMHz, 87.5);
  EXPECT_DOUBLE_EQ(tunings[350].freqMHz, 105.0);
  EXPECT_EQ(tunings.back().command, lumitune::kTune);
  EXPECT_DOUBLE_EQ(tunings.back().freqMHz, 101.7);
  EXPECT_EQ(host.Hundredths(), 10170);
  EXPECT_FALSE(host.Muted());
}

TEST_F(Scan, WithoutAPublishedStateItSaysSoAtOnceAndTunesNothing) {
  TunerHost host({.publish = false, .band = SmallBand()});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished run = Fmremote({"scan"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("publishes no state of its tuner"), std::string::npos) << run.err;
  EXPECT_TRUE(Tunings(host).empty());
}

// The signal is read no sooner than the dwell after each tuning went out.
TEST_F(Scan, EachStepWaitsItsDwell) {
  TunerHost host({.startHundredths = 9000});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished run = Fmremote({"scan", "90", "90.2", "--dwell", "150", "--threshold", "10"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<TakenRecord> tunings = Tunings(host);
  ASSERT_EQ(tunings.size(), 6u);  // five steps and the way back
  for (size_t i = 1; i < tunings.size(); ++i)
    EXPECT_GE(tunings[i].readAt - tunings[i - 1].readAt, 140ms) << "step " << i;
}

// Ctrl-C or SIGTERM in the middle: the tuner goes back to the frequency and the mute found, then
// the scan ends by the signal.
TEST_F(Scan, StoppedBySignalPutsTheTunerBackAsFound) {
  for (int signo : {SIGINT, SIGTERM}) {
    TunerHost host({.band = SmallBand(), .startHundredths = 9900, .startMuted = true});
    ASSERT_TRUE(host.WaitServing(5s));
    testutil::Process scan({FMREMOTE_PATH, {"scan", "--dwell", "100"}, dir_.Path()});
    ASSERT_TRUE(host.WaitRecords(3, 10s));
    scan.Signal(signo);
    Finished run = scan.Wait(20s);
    EXPECT_EQ(run.signal, signo) << run.err;
    std::vector<TakenRecord> tunings = Tunings(host);
    ASSERT_FALSE(tunings.empty());
    EXPECT_EQ(tunings.back().command, lumitune::kTuneMuted);
    EXPECT_DOUBLE_EQ(tunings.back().freqMHz, 99.0);
    EXPECT_LT(tunings.size(), 20u) << "the scan went on after the signal";
    EXPECT_EQ(host.Hundredths(), 9900);
    EXPECT_TRUE(host.Muted());
    EXPECT_NE(run.err.find("before it was stopped"), std::string::npos) << run.err;
  }
}

TEST_F(Scan, SaveMergesWhatTheFileLacksAndKeepsTheUsersLines) {
  const std::string mine = "# my stations\n95.5   Radio Sud   # the local one\n\n101.7 Inter\n";
  home_.WriteStations(mine);
  ::chmod(home_.StationsFile().c_str(), 0640);
  TunerHost host({.band = SmallBand(), .startHundredths = 10170});
  ASSERT_TRUE(host.WaitServing(5s));
  Finished run = Fmremote({"scan", "87.5", "96", "--dwell", "0", "--save"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 95.50 is the user's already; INTER's name is taken (case aside) by the user's 101.7.
  EXPECT_EQ(testutil::ReadFile(home_.StationsFile()),
            mine + "# found by fmremote scan\n88.00  INTER 88.00\n");
  EXPECT_NE(run.err.find("1 station added to"), std::string::npos) << run.err;
  struct stat info{};
  ASSERT_EQ(::stat(home_.StationsFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  Finished again = Fmremote({"scan", "87.5", "96", "--dwell", "0", "--save"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(testutil::ReadFile(home_.StationsFile()),
            mine + "# found by fmremote scan\n88.00  INTER 88.00\n")
      << "a second scan adds nothing twice";
  Finished stations = Fmremote({"stations"});
  EXPECT_EQ(stations.exitCode, 0) << stations.err;
}

}  // namespace
}  // namespace fmremote_test
