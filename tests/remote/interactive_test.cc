// The interactive radio on a real pseudo-terminal, against a stand-in module.
#include <gtest/gtest.h>

#include <signal.h>

#include "module_peer.h"
#include "process.h"
#include "remote_home.h"
#include "state_file.h"
#include "testutil.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using testutil::Finished;
using testutil::Process;

class InteractiveRadio : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.WaitAttached(2s)); }

  // The last packet the module read, once there are `count` of them.
  ReadPacket Nth(size_t count) {
    EXPECT_TRUE(peer_.WaitPackets(count, 5s)) << "the module read " << peer_.Packets().size();
    std::vector<ReadPacket> packets = peer_.Packets();
    return packets.empty() ? ReadPacket{} : packets.back();
  }

  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
  ModulePeer peer_;
};

TEST_F(InteractiveRadio, KeysTuneTheModuleAndTheScreenFollows) {
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("module on-line", 5s)) << radio.Out();
  EXPECT_TRUE(testutil::IsRaw(radio.TerminalMode()));

  radio.Send("101.7\r");
  ReadPacket typed = Nth(1);
  EXPECT_EQ(typed.command, 2);
  EXPECT_EQ(typed.freqMHz, 101.7);

  radio.Send("\x1b[A");  // Up
  EXPECT_EQ(Nth(2).freqMHz, 101.75);
  radio.Send("m");
  ReadPacket muted = Nth(3);
  EXPECT_EQ(muted.command, 4);
  EXPECT_EQ(muted.freqMHz, 101.75);
  radio.Send("\x1b[6~");  // PgDn
  EXPECT_EQ(Nth(4).freqMHz, 100.75);
  radio.Send("\x1bOB");  // Down, application cursor mode
  EXPECT_EQ(Nth(5).freqMHz, 100.70);
  EXPECT_TRUE(radio.WaitForOutput("100.70 MHz  muted", 2s)) << radio.Out();

  radio.Send("q");
  Finished end = radio.Wait(10s);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(testutil::IsCooked(radio.TerminalMode()));
  EXPECT_EQ(peer_.Packets().size(), 5u);
}

// It starts where the last tuning of any fmremote left off, shows the station's name, steps
// through the stations with n and p, and keeps what the module took for the next run.
TEST_F(InteractiveRadio, StartsFromTheStateShowsStationsAndKeepsWhatWasTaken) {
  home_.WriteStations("101.7 Radio Nord\n88.2 France Inter\n95 Radio Sud\n");
  home_.WriteState(fmremote::StateText({9500, true}));
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("95.00 MHz  muted    Radio Sud", 5s)) << radio.Out();
  ASSERT_TRUE(radio.WaitForOutput("module on-line", 5s)) << radio.Out();
  EXPECT_TRUE(peer_.Packets().empty());  // starting sends nothing
  radio.Send("n");
  ReadPacket next = Nth(1);
  EXPECT_EQ(next.command, 4);  // the mute stays
  EXPECT_EQ(next.freqMHz, 101.7);
  EXPECT_TRUE(radio.WaitForOutput("101.70 MHz  muted    Radio Nord", 2s)) << radio.Out();
  radio.Send("m");
  EXPECT_EQ(Nth(2).command, 2);
  radio.Send("p");
  EXPECT_EQ(Nth(3).freqMHz, 95.0);
  radio.Send("p");
  EXPECT_EQ(Nth(4).freqMHz, 88.2);
  radio.Send("p");
  EXPECT_EQ(Nth(5).freqMHz, 101.7);  // wrapped below the lowest
  EXPECT_TRUE(radio.WaitForOutput("101.70 MHz  unmuted  Radio Nord", 2s)) << radio.Out();
  radio.Send("q");
  Finished end = radio.Wait(10s);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(home_.State(), fmremote::StateText({10170, false}));
}

TEST_F(InteractiveRadio, ABadStationsFileStopsItBeforeItStarts) {
  home_.WriteStations("101.7\n");
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  Finished end = radio.Wait(5s);
  EXPECT_EQ(end.exitCode, 2);
  EXPECT_NE(end.out.find(":1: '101.7' has no station name after it"), std::string::npos) << end.out;
  EXPECT_TRUE(testutil::IsCooked(radio.TerminalMode()));
  EXPECT_TRUE(peer_.Packets().empty());
}

TEST_F(InteractiveRadio, ATypedFrequencyOutsideTheRangeIsRefusedOnScreen) {
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("module on-line", 5s));
  radio.Send("1000\r");
  EXPECT_TRUE(radio.WaitForOutput("outside the tuner's range", 2s)) << radio.Out();
  radio.Send("q");
  EXPECT_EQ(radio.Wait(5s).exitCode, 0);
  EXPECT_TRUE(peer_.Packets().empty());
}

// The radio holds the pipe only to look for the module and to tune: between its tunings other
// remotes tune (within a time-out far shorter than the radio's whole run).
TEST_F(InteractiveRadio, OtherRemotesTuneBetweenItsTunings) {
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("module on-line", 5s)) << radio.Out();
  Finished other = testutil::Run({FMREMOTE_PATH, {"tune", "99.5", "--timeout", "1"}, dir_.Path()});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(Nth(1).freqMHz, 99.5);
  radio.Send("88\r");
  EXPECT_EQ(Nth(2).freqMHz, 88.0);
  Finished again = testutil::Run({FMREMOTE_PATH, {"tune", "90", "--timeout", "1"}, dir_.Path()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Nth(3).freqMHz, 90.0);
  radio.Send("q");
  EXPECT_EQ(radio.Wait(10s).exitCode, 0);
}

// A tuning the module has read is kept at once, before the answer: a radio killed while it waits
// for one leaves the state naming what the module took.
TEST(InteractiveRadioKilled, ATuningReadIsKeptBeforeTheAnswer) {
  testutil::TempPipeCwd dir;
  RemoteHome home(dir.Path());
  ModulePeer silent({.silent = true});  // reads, never answers
  ASSERT_TRUE(silent.WaitAttached(2s));
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("q quit", 5s)) << radio.Out();
  radio.Send("88\r");
  ASSERT_TRUE(silent.WaitPackets(1, 10s));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!std::filesystem::exists(home.StateFile()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ::kill(radio.Pid(), SIGKILL);
  radio.Wait(10s);
  EXPECT_EQ(home.State(), fmremote::StateText({8800, false}));
}

// However it is made to end, the terminal is given back as it was.
TEST_F(InteractiveRadio, SignalsEndItWithTheTerminalRestored) {
  struct Case {
    const char* name;
    int signo;
    const char* typed;  // what the user types to send it, or null for kill by pid
  };
  for (Case c : {Case{"Ctrl-C", SIGINT, "\x03"}, Case{"kill", SIGTERM, nullptr},
                 Case{"hang-up", SIGHUP, nullptr}, Case{"Ctrl-\\", SIGQUIT, "\x1c"}}) {
    SCOPED_TRACE(c.name);
    Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
    ASSERT_TRUE(radio.WaitForOutput("q quit", 5s));
    ASSERT_TRUE(testutil::IsRaw(radio.TerminalMode()));
    if (c.typed != nullptr) radio.Send(c.typed);
    else ::kill(radio.Pid(), c.signo);
    Finished end = radio.Wait(5s);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, c.signo);
    EXPECT_TRUE(testutil::IsCooked(radio.TerminalMode()));
    // The cursor is back. The last bytes a program wrote may reach the terminal's master side
    // a moment after the program is gone, so wait for them rather than look once.
    EXPECT_TRUE(radio.WaitForOutput("\x1b[?25h", 2s)) << radio.Out();
  }
}

TEST_F(InteractiveRadio, CtrlZGivesTheTerminalBackUntilItContinues) {
  Process radio({FMREMOTE_PATH, {}, {}, testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("q quit", 5s));
  radio.Send("\x1a");
  ASSERT_TRUE(radio.WaitStopped(true, 5s));
  EXPECT_TRUE(testutil::IsCooked(radio.TerminalMode()));
  ::kill(radio.Pid(), SIGCONT);
  ASSERT_TRUE(radio.WaitStopped(false, 5s));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!testutil::IsRaw(radio.TerminalMode()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(testutil::IsRaw(radio.TerminalMode()));
  radio.Send("88\r");
  EXPECT_EQ(Nth(1).freqMHz, 88.0);
  radio.Send("q");
  Finished end = radio.Wait(10s);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(testutil::IsCooked(radio.TerminalMode()));
}

}  // namespace
}  // namespace fmremote_test
