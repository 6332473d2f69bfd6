// fmremote against a host that publishes its tuner's state: status says what the tuner has,
// the tunings say what it took or refused, and go from where it really is.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fmremote_test
