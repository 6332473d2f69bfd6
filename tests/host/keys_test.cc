// Keys and the ways the host ends: a pipe until its end, --keys until a signal or --run-for,
// a terminal in raw mode that is restored on every way out; PLDONE in every case.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "host_run.h"
#include "test_paths.h"

namespace hosttest {
namespace {

// Starts the host with probe modules that report each call on standard output, then compares those
// reports with what was sent. Runs that simply finish go through RunHost; those that need a step
// while the host is alive hold a Process, wait for a known line, act, and then call Wait. Signals
// and terminal endings are parameterised, so one body covers each way out.
std::vector<std::string> ProbeLines(const std::string& out) {
  return LinesStarting(out, {"probe "});
}

TEST(HostKeys, PipeBytesGoToEveryModuleInOrderThenTheEndUnloads) {
  TempDir dir;
  // The explicit length of 3 keeps the zero byte; taken as a C string the input would stop after
  // "F".
  Finished run = RunHost({"--plugin", kProbeA, "--plugin", kProbeB}, dir.Path(),
                          std::string_view("F\0\xff", 3));
  EXPECT_EQ(run.ExitStatus(), 0) << run.err;
  // Each key reaches both modules in load order before the next key is handed out, while PLDONE
  // runs in reverse load order.
  EXPECT_EQ(ProbeLines(run.out), (std::vector<std::string>{
                                      "probe a: init hwnd=0 version=1 services=complete",
                                      "probe b: init hwnd=0 version=1 services=complete",
                                      "probe a: press 0x46 0x00",
                                      "probe b: press 0x46 0x00",
                                      "probe a: press 0x00 0x00",
                                      "probe b: press 0x00 0x00",
                                      "probe a: press 0xff 0x00",
                                      "probe b: press 0xff 0x00",
                                      "probe b: done",
                                      "probe a: done",
                                  }));
}

TEST(HostKeys, EmptyInputStillInitialisesAndFinishes) {
  TempDir dir;
  Finished run = RunHost({"--plugin", kProbeA}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_EQ(ProbeLines(run.out),
            (std::vector<std::string>{"probe a: init hwnd=0 version=1 services=complete",
                                      "probe a: done"}));
}

TEST(HostKeys, LinesAppearWhileTheHostRuns) {
  TempDir dir;
  testutil::Process host(HostCommand({"--plugin", kProbeA}, dir.Path()));
  host.Send("w c2 88 a6\nw c2 08 c8\n");
  // Waiting for the line before closing the input is the point of the test: output held back until
  // exit would fail here. The divider 0x08c8 is 2248 steps of 0.05 MHz, 112.40, less 10.70 gives
  // 101.70.
  EXPECT_TRUE(host.WaitForOutput(
      "tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)\n"));
  EXPECT_TRUE(host.Running());  // the pipe is still open: no end of input yet
  host.CloseInput();
  EXPECT_EQ(host.Wait().ExitStatus(), 0);
}

TEST(HostKeys, KeysOptionReplacesStdinAndRunForEndsIt) {
  TempDir dir;
  testutil::Process host(HostCommand({"--plugin", kProbeA, "--keys", "Ff", "--run-for", "0.3"}, dir.Path()));
  // If it were read, a press of 0x5a would show up in the exact list below.
  host.Send("Z");  // standard input is not read
  auto start = std::chrono::steady_clock::now();
  Finished run = host.Wait();
  // The clock starts after the host was launched, so the measured time can be a little under 0.3
  // s; the bound leaves 50 ms for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_EQ(ProbeLines(run.out),
            (std::vector<std::string>{"probe a: init hwnd=0 version=1 services=complete",
                                      "probe a: press 0x46 0x00", "probe a: press 0x66 0x00",
                                      "probe a: done"}));
}

TEST(HostKeys, RunForAlsoEndsAnOpenPipe) {
  TempDir dir;
  // CloseInput is not called in this test, so the time limit has to end the run.
  testutil::Process host(HostCommand({"--plugin", kProbeA, "--run-for", "0.2"}, dir.Path()));
  host.Send("F");
  Finished run = host.Wait();
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_NE(run.out.find("probe a: press 0x46 0x00\nprobe a: done\n"), std::string::npos);
}

class HostSignals : public testing::TestWithParam<int> {};

TEST_P(HostSignals, EndTheKeysRunWithDoneAndExitZero) {
  TempDir dir;
  testutil::Process host(HostCommand({"--plugin", kProbeA, "--plugin", kProbeB, "--keys", "F"}, dir.Path()));
  // Probe b is last in load order, so its line means both modules have had the key before the
  // signal is sent.
  ASSERT_TRUE(host.WaitForOutput("probe b: press 0x46 0x00\n"));
  // Gives a host that would wrongly stop after its last key the time to do so, before Running is
  // checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(host.Running());  // --keys without --run-for waits for a signal
  host.Signal(GetParam());
  Finished run = host.Wait();
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_NE(run.out.find("probe b: done\nprobe a: done\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(IntAndTerm, HostSignals, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "SigInt" : "SigTerm"; });

// The ways a terminal session can end; every one must leave the terminal as it was.
enum class WayOut { kSigterm, kCtrlC, kRunFor };
// Used in failure messages and, through PrintToString, for the test names below, so the texts must
// stay plain letters and digits.
void PrintTo(WayOut w, std::ostream* os) {
  *os << (w == WayOut::kSigterm ? "SigTerm" : w == WayOut::kCtrlC ? "CtrlC" : "RunFor");
}

class HostTerminal : public testing::TestWithParam<WayOut> {};

TEST_P(HostTerminal, RawWhileRunningRestoredAfter) {
  TempDir dir;
  std::vector<std::string> args{"--plugin", kProbeA};
  // The second has to cover the mode checks and the key press below, which need the host still
  // running.
  if (GetParam() == WayOut::kRunFor) args.insert(args.end(), {"--run-for", "1"});
  testutil::Process host(HostCommand(args, dir.Path(), testutil::Input::kTerminal));
  const termios& before = host.TerminalModeAtStart();
  // The terminal mode is read only after this line has appeared; read sooner, it could still be
  // the mode from before the host changed it.
  ASSERT_TRUE(host.WaitForOutput("probe a: init"));

  termios raw = host.TerminalMode();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still ends the host
  host.Send("F");                     // no line feed: raw mode hands it over at once
  EXPECT_TRUE(host.WaitForOutput("probe a: press 0x46 0x00\n"));

  if (GetParam() == WayOut::kSigterm) host.Signal(SIGTERM);
  // With ISIG set the terminal turns this byte into SIGINT, so it never arrives as input.
  if (GetParam() == WayOut::kCtrlC) host.Send("\x03");
  Finished run = host.Wait();
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_NE(run.out.find("probe a: done\n"), std::string::npos);
  EXPECT_EQ(run.out.find("press 0x03"), std::string::npos);  // Ctrl-C is a signal, not a key

  // Read after Wait, when the host has ended and can change nothing more.
  termios after = host.TerminalMode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VQUIT], before.c_cc[VQUIT]);
  EXPECT_EQ(after.c_cc[VSUSP], before.c_cc[VSUSP]);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, HostTerminal,
                         testing::Values(WayOut::kSigterm, WayOut::kCtrlC, WayOut::kRunFor),
                         [](const auto& info) { return testing::PrintToString(info.param); });

}  // namespace
}  // namespace hosttest
