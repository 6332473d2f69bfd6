// fmremote end to end over real pipes, against a stand-in for the module in both roles.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "dospipe.h"
#include "lumitune.h"

#include "pipe_place.h"
#include "process.h"
#include "record_peer.h"
#include "module_peer.h"
#include "remote_home.h"
#include "sanitizer.h"
#include "plan.h"
#include "state_file.h"
#include "stations.h"
#include "testutil.h"
#include "wait_for.h"
#include "vidora_pipe_home.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using testutil::Finished;
using testutil::Process;

class FmremoteLink : public ::testing::Test {
 protected:
  Finished Fmremote(const std::vector<std::string>& args) {
    return testutil::Run({FMREMOTE_PATH, args, dir_.Path()});
  }

  // Until someone serves the pipe (fmremote, when no module took it over in time).
  bool WaitForPipe(std::chrono::milliseconds timeout) {
    std::string path;
    if (PipeSocketPath(lumitune::kPipeName, &path) != NO_ERROR) return false;
    auto deadline = Clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
};

// The one tuning the peer read (beside the hellos of any status before it), and that fmremote
// waited until it was read.
void ExpectReadBeforeExit(const ModulePeer& peer, const Finished& run, unsigned char command,
                          double mhz) {
  std::vector<ReadPacket> packets = peer.Packets();
  std::erase_if(packets, [](const ReadPacket& p) { return p.command == lumitune::kHello; });
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].command, command);
  EXPECT_EQ(packets[0].freqMHz, mhz);
  EXPECT_LT(packets[0].readAt, run.endedAt) << "fmremote let go before the module read";
}

TEST_F(FmremoteLink, JoinsAServingModuleTunesAndWaitsForItsRead) {
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  ASSERT_TRUE(peer.IsServer());
  Finished run = Fmremote({"tune", "101.7"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tuned to 101.70 MHz unmuted\n");
  ExpectReadBeforeExit(peer, run, 2, 101.7);
}

// The module joins late, announces itself twice before its first read, and drops the pipe's
// unread bytes if we go early.
TEST_F(FmremoteLink, ServesThePipeUntilTheJoiningModuleHasRead) {
  Process tune({FMREMOTE_PATH, {"tune", "99.5", "--muted"}, dir_.Path()});
  ASSERT_TRUE(WaitForPipe(5s));
  ModulePeer peer({.cycle = 300ms, .announceDelay = 150ms});
  ASSERT_TRUE(peer.WaitAttached(2s));
  Finished run = tune.Wait(10s);
  EXPECT_FALSE(peer.IsServer());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "tuned to 99.50 MHz muted\n");
  ExpectReadBeforeExit(peer, run, 4, 99.5);
}

// Every presence record split in two writes: counted once each, in both roles.
TEST_F(FmremoteLink, RecordsSplitAcrossReadsStillCount) {
  {
    ModulePeer peer({.splitPresence = true});
    ASSERT_TRUE(peer.WaitAttached(2s));
    Finished status = Fmremote({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(status.out, "on-line: nothing tuned yet\n");
    Finished run = Fmremote({"tune", "88"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectReadBeforeExit(peer, run, 2, 88.0);
  }
  Process tune({FMREMOTE_PATH, {"tune", "90.05"}, dir_.Path()});
  ASSERT_TRUE(WaitForPipe(5s));
  ModulePeer joining({.cycle = 250ms, .splitPresence = true});
  Finished run = tune.Wait(10s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectReadBeforeExit(joining, run, 2, 90.05);
}

// A module whose remote served the pipe and left takes the pipe over within its next cycle. A
// remote started meanwhile must let it, not serve the pipe first: the module would never join.
TEST_F(FmremoteLink, NextRemoteLetsTheModuleTakeThePipeOver) {
  Process first({FMREMOTE_PATH, {"tune", "101.7"}, dir_.Path()});
  ASSERT_TRUE(WaitForPipe(5s));
  ModulePeer peer({.cycle = 500ms});
  Finished one = first.Wait(10s);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  Finished two = Fmremote({"tune", "99.5"});
  EXPECT_EQ(two.exitCode, 0) << two.err;
  EXPECT_TRUE(peer.IsServer());
  ASSERT_EQ(peer.Packets().size(), 2u);
  EXPECT_EQ(peer.Packets()[1].freqMHz, 99.5);
}

TEST_F(FmremoteLink, RefusedPipeDirectoryFailsAtOnce) {
  std::filesystem::path pipes = dir_.Path() / "pipes";
  std::filesystem::create_directory(pipes);
  std::filesystem::permissions(pipes, std::filesystem::perms::all);  // open to everyone
  auto start = Clock::now();
  Finished run = Fmremote({"tune", "101.7"});
  EXPECT_EQ(run.exitCode, 5) << "its status for a pipe that cannot be had, not the module's silence";
  EXPECT_LT(Clock::now() - start, 2s);  // not after the five-second time-out
  EXPECT_EQ(run.err, "fmremote: pipe directory " + pipes.string() +
                         " refused: open to group and others (mode 0777)\n");
}

// The one instance is taken by a client that is no remote (this test's own): fmremote says so
// at once, naming the client and the server as the kernel pairs their sockets, and claims no
// second host.
TEST_F(FmremoteLink, ABusyPipeNamesWhatHoldsItsOtherEnd) {
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  ASSERT_TRUE(peer.IsServer());
  HFILE holder = NULLHANDLE;  // a client that holds the one instance
  ASSERT_EQ(testutil::OpenClient(&holder), NO_ERROR);
  std::this_thread::sleep_for(500ms);  // the peer's next cycle takes this client
  auto start = Clock::now();
  Finished run = Fmremote({"status", "--timeout", "30"});
  EXPECT_LT(Clock::now() - start, 15s) << "said once known, not at the time-out";
  EXPECT_EQ(run.exitCode, 1);
  std::string comm = testutil::ReadFile("/proc/self/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  const std::string me = comm + ", pid " + std::to_string(getpid());
  EXPECT_EQ(run.err, "fmremote: \\PIPE\\BROOKTREE is held by " + me +
                         ", not a remote, as a client of its server, " + me +
                         "; try again when it has finished\n");
  DosClose(holder);
}

// A remote that keeps the pipe (here, waiting for an answer that never comes) is named by the
// next one, which waits its turn for as long as one holder may keep it.
TEST_F(FmremoteLink, ARemoteHoldingThePipeIsNamed) {
  ModulePeer peer({.silent = true});
  ASSERT_TRUE(peer.WaitAttached(2s));
  Process holder({FMREMOTE_PATH, {"tune", "101.7", "--timeout", "8"}, dir_.Path()});
  ASSERT_TRUE(peer.WaitPackets(1, 5s));
  Finished waiting = Fmremote({"status", "--timeout", "0.2"});
  EXPECT_EQ(waiting.exitCode, 1);
  EXPECT_EQ(waiting.err, "fmremote: \\PIPE\\BROOKTREE is held by fmremote, pid " +
                             std::to_string(holder.Pid()) + "; try again when it has finished\n");
  ::kill(holder.Pid(), SIGTERM);
  holder.Wait(10s);
}

// The state names a tuning as soon as the module has read it: a remote killed while it waits
// for the answer leaves it there. One read by a peer that never answers is taken back.
TEST_F(FmremoteLink, AReadTuningIsKeptBeforeTheAnswer) {
  {
    ModulePeer peer({.silent = true});
    ASSERT_TRUE(peer.WaitAttached(2s));
    Process killed({FMREMOTE_PATH, {"tune", "101.7", "--timeout", "20"}, dir_.Path()});
    ASSERT_TRUE(peer.WaitPackets(1, 5s));
    auto deadline = Clock::now() + 5s;
    while (!std::filesystem::exists(home_.StateFile()) && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ::kill(killed.Pid(), SIGKILL);
    EXPECT_EQ(killed.Wait(10s).signal, SIGKILL);
  }
  EXPECT_EQ(home_.State(), fmremote::StateText({10170, false}));
  ModulePeer fresh({.silent = true});  // a silent peer never notices that its remote went
  ASSERT_TRUE(fresh.WaitAttached(2s));
  Finished unanswered = Fmremote({"tune", "99.5", "--timeout", "0.6"});
  EXPECT_EQ(unanswered.exitCode, 1);
  EXPECT_EQ(home_.State(), fmremote::StateText({10170, false})) << "put back";
}

TEST_F(FmremoteLink, StatusSaysOnLineWhenTheModuleAnswers) {
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  Finished run = Fmremote({"status", "--timeout", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "on-line: nothing tuned yet\n");
  // Asking tunes nothing: its one record is one that a module reads and ignores (it only asks
  // a module that answers first bytes at once not to wait for its beat).
  ASSERT_TRUE(peer.WaitPackets(1, 2s));
  std::vector<ReadPacket> packets = peer.Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].command, lumitune::kHello);
  EXPECT_NE(packets[0].command, lumitune::kOnline);
  EXPECT_NE(packets[0].command, lumitune::kTune);
  EXPECT_NE(packets[0].command, lumitune::kTuneMuted);
}

// Every bad line of the stations file is named, each on a line of its own, as an error where
// the command needs the stations and as a warning where it goes on without them.
TEST_F(FmremoteLink, EachBadStationsLineIsNamed) {
  home_.WriteStations("101.7 Radio Nord\n88,2 France Inter\n95 Radio Sud\n1000 Far\n");
  std::string file = home_.StationsFile().string();
  std::string second = file + ":2: '88,2' is not a frequency in MHz: a line is a frequency (like "
                       "101.7), blanks, then the station's name";
  std::string fourth = file + ":4: '1000' MHz is outside the tuner's range, 60 to 900 MHz";
  Finished stations = Fmremote({"stations"});
  EXPECT_EQ(stations.exitCode, 2);
  EXPECT_EQ(stations.err, "fmremote: " + second + "\nfmremote: " + fourth + "\n");
  Finished status = Fmremote({"status", "--timeout", "0.3"});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.err.rfind("fmremote: warning: " + second + " (that line is left out)\n"
                             "fmremote: warning: " + fourth + " (that line is left out)\n", 0),
            0u)
      << status.err;
}

// The numbers `stations` shows are those the infrared remote's digits pick.
TEST_F(FmremoteLink, StationsAreNumberedAsTheDigitsPickThem) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += std::to_string(100 - i) + " Station " + std::to_string(i) + "\n";
  home_.WriteStations(text);
  home_.WriteState(fmremote::StateText({9300, true}));
  Finished run = Fmremote({"stations"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines;
  for (size_t start = 0; start < run.out.size();) {
    size_t end = run.out.find('\n', start);
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 10u) << run.out;
  EXPECT_EQ(lines[0], " 1    91.00 MHz  Station 9");
  EXPECT_EQ(lines[2], " 3 *  93.00 MHz  Station 7  (muted)");
  EXPECT_EQ(lines[9], "10   100.00 MHz  Station 0");
  fmremote::StationList list = *fmremote::ParseStations(text, "st").list;
  for (int number = 1; number <= 10; ++number) {
    fmremote::ChangeRequest request;
    request.change = fmremote::Change::StationNumber;
    request.number = number;
    fmremote::PlanOutcome plan = fmremote::PlanChange(request, std::nullopt, list, "st");
    ASSERT_TRUE(plan.target) << plan.error;
    EXPECT_NE(lines[number - 1].find(fmremote::FormatMHz(plan.target->hundredths)), std::string::npos)
        << number;
  }
}

TEST_F(FmremoteLink, NoModuleMeansExitOneWithAMessage) {
  for (std::vector<std::string> args : {std::vector<std::string>{"tune", "101.7"}, {"status"}}) {
    args.insert(args.end(), {"--timeout", "0.4"});
    Finished run = Fmremote(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("did not join \\PIPE\\BROOKTREE within 0.4 s"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, args[0] == "status" ? "off-line: nothing tuned yet\n" : "");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.StateFile()));  // nothing was taken
  // fmremote's pipe went with it: a module starting now would serve, not join a dead pipe.
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  EXPECT_TRUE(peer.IsServer());
}

// A viewer started with another environment serves its pipe elsewhere: the help and the
// message that nothing serves the pipe name the directory this remote looks in.
TEST_F(FmremoteLink, TheHelpAndTheNoModuleMessageNameThePipeDirectoryInUse) {
  std::filesystem::path runtime = dir_.Path() / "run";
  std::filesystem::create_directory(runtime, dir_.Path());
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string chosen = (runtime / "vidora-pipes").string();
  testutil::Command help{FMREMOTE_PATH, {"--help"}, dir_.Path()};
  help.env = {{lumitune::kPipeDirectoryVariable, ""}, {"XDG_RUNTIME_DIR", runtime.string()}};
  EXPECT_NE(testutil::Run(help).out.find("Here it is " + chosen + ".\n"), std::string::npos);
  help.env = {{lumitune::kPipeDirectoryVariable, ""}, {"XDG_RUNTIME_DIR", ""}};
  std::string fallback = "/tmp/vidora-pipes-" + std::to_string(::geteuid());
  EXPECT_NE(testutil::Run(help).out.find("Here it is " + fallback + ".\n"), std::string::npos);
  help.env = {};
  EXPECT_NE(testutil::Run(help).out.find("Here it is " + dir_.PipeDir().string() + ".\n"),
            std::string::npos);

  ModulePeer peer;  // serves the pipe of VIDORA_PIPE_DIR, where this remote does not look
  ASSERT_TRUE(peer.WaitAttached(2s));
  for (std::vector<std::string> args : {std::vector<std::string>{"tune", "95"}, {"status"}}) {
    SCOPED_TRACE(args[0]);
    testutil::Command elsewhere{FMREMOTE_PATH, args, dir_.Path()};
    elsewhere.env = {{lumitune::kPipeDirectoryVariable, ""}, {"XDG_RUNTIME_DIR", runtime.string()}};
    Finished run = testutil::Run(elsewhere);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(": nothing serves it in " + chosen +
                           " (is the TV viewer running with fmbridge, with this pipe directory?)"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(peer.Packets().empty());
}

TEST_F(FmremoteLink, SilentModuleMeansExitOne) {
  {
    ModulePeer peer({.silent = true});
    ASSERT_TRUE(peer.WaitAttached(2s));
    Finished tune = Fmremote({"tune", "101.7", "--timeout", "0.6"});
    EXPECT_EQ(tune.exitCode, 1);
    EXPECT_NE(tune.err.find("did not confirm 101.70 MHz unmuted within 0.6 s"), std::string::npos)
        << tune.err;
  }
  ModulePeer peer({.silent = true});  // a fresh one: a silent peer never notices we left
  ASSERT_TRUE(peer.WaitAttached(2s));
  Finished status = Fmremote({"status", "--timeout", "0.6"});
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_NE(status.err.find("off-line: no presence record within 0.6 s"), std::string::npos)
      << status.err;
}

// The state is written beside the link while the record is on its way: whichever way a tuning
// ends, the state names what was taken last (the first case's tuning, the ones after it fail) and
// no temporary file of the write is left behind.
TEST_F(FmremoteLink, ATuningLeavesNoTemporaryStateBehind) {
  struct Case {
    const char* what;
    std::optional<PeerOptions> peer;  // none: nothing serves the pipe
    std::vector<std::string> args;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"taken", PeerOptions{}, {"tune", "99.5"}, 0},
      {"read but never answered", PeerOptions{.silent = true}, {"tune", "95", "--timeout", "0.6"}, 1},
      {"no module", std::nullopt, {"tune", "95", "--timeout", "0.4"}, 1},
  };
  home_.WriteState(fmremote::StateText({10170, false}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ModulePeer> peer;
    if (c.peer) {
      peer.emplace(*c.peer);
      ASSERT_TRUE(peer->WaitAttached(2s));
    }
    Finished run = Fmremote(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    peer.reset();
    EXPECT_EQ(home_.State(), fmremote::StateText({9950, false})) << "the one taken last stands";
    size_t temporaries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home_.StateFile().parent_path()))
      if (entry.path().filename().string().starts_with(fmremote::kStateTempPrefix)) ++temporaries;
    EXPECT_EQ(temporaries, 0u);
  }
}

// Out of descriptors is no refused directory, nor a pipe nobody serves: exit 1 with the system's
// words, not 5. The limit is set from the descriptors the shell actually has open to leave two
// free: room to load the program, never enough to serve the pipe (the turn, the lock and the
// listening socket at once).
TEST_F(FmremoteLink, OutOfDescriptorsIsNotARefusedDirectory) {
  if (UNDER_UNDEFINED_SANITIZER)
    GTEST_SKIP() << "the type check of a virtual call needs descriptors of its own: it fails first";
  // The lowest limit below which exactly two descriptors are free: one the runner left open
  // anywhere, even above the limit, changes nothing.
  const char* script =
      "limit=0; free=0; while [ $free -lt 2 ]; do "
      "[ -e /proc/$$/fd/$limit ] || free=$((free + 1)); limit=$((limit + 1)); done; "
      "ulimit -n $limit && exec \"$0\" tune 95.5 --timeout 3";
  Finished run = testutil::Run({"/bin/sh", {"-c", script, FMREMOTE_PATH}, dir_.Path()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Too many open files"), std::string::npos) << run.err;
}

// Whether `pid` blocks SIGINT, SIGTERM and SIGHUP now (/proc/PID/status): fmremote holds them
// back from the moment its record may be unread. A block of every signal for a moment (around a
// thread's start) is no such hold: it holds SIGQUIT too.
bool HoldsEndingSignals(pid_t pid) {
  std::string status = testutil::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("SigBlk:\t");
  if (at == std::string::npos) return false;
  unsigned long long mask = std::strtoull(status.c_str() + at + 8, nullptr, 16);
  const unsigned long long ending = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) |
                                    (1ull << (SIGHUP - 1));
  return (mask & ending) == ending && (mask & (1ull << (SIGQUIT - 1))) == 0;
}

// The watcher's pid, from what fmremote said: "... unread: fmremote (pid N) waits there ...".
pid_t WatcherIn(const std::string& said) {
  size_t at = said.find("fmremote (pid ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(said.c_str() + at + 14));
}

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0; }

// Ended by SIGINT, SIGTERM or SIGHUP, sent to it alone or to its terminal's process group, while
// its record lies unread in the pipe of a module that is busy: fmremote hands the record to its
// watcher before it ends by that signal, and the watcher keeps the tuning once the module takes
// it. Ended at once, it left the record to be taken later with the state naming the one before.
TEST_F(FmremoteLink, AnEndingSignalWhileTheRecordIsUnreadLeavesItWatched) {
  struct Case {
    int signo;
    bool toGroup;
  };
  const Case cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false},
                        {SIGINT, true},   {SIGHUP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signo)) + (c.toGroup ? " to the group" : " alone"));
    home_.WriteState(fmremote::StateText({9950, false}));
    ModulePeer peer;
    ASSERT_TRUE(peer.WaitAttached(2s));
    peer.Pause(true);
    Process tune({FMREMOTE_PATH, {"tune", "95", "--timeout", "30"}, dir_.Path(),
                  c.toGroup ? testutil::Input::kTerminalJob : testutil::Input::kNull});
    ASSERT_TRUE(testutil::WaitFor([&] { return HoldsEndingSignals(tune.Pid()); }, 10s));
    ::kill(c.toGroup ? -tune.Pid() : tune.Pid(), c.signo);
    Finished ended = tune.Wait(10s);
    EXPECT_EQ(ended.ExitStatus(), 128 + c.signo);
    std::string said = ended.err + ended.out;
    EXPECT_NE(said.find("came before the FM module confirmed 95.00 MHz unmuted; it is still in "
                        "the pipe, unread: fmremote (pid "),
              std::string::npos)
        << said;
    pid_t watcher = WatcherIn(said);
    ASSERT_GT(watcher, 0) << said;
    EXPECT_EQ(home_.State(), fmremote::StateText({9950, false})) << "not taken yet";
    peer.Pause(false);
    EXPECT_TRUE(testutil::WaitFor([&] { return home_.State() == fmremote::StateText({9500, false}); }))
        << home_.State();
    EXPECT_TRUE(testutil::WaitFor([&] { return Gone(watcher); }));
  }
}

// The signal comes once the module has read the record, before its answer (here a module that
// never answers): the tuning it read stays the current one, said so; it was put back as if
// nothing had taken it.
TEST_F(FmremoteLink, AnEndingSignalAfterTheReadKeepsTheTuning) {
  home_.WriteState(fmremote::StateText({9950, false}));
  ModulePeer silent({.silent = true});
  ASSERT_TRUE(silent.WaitAttached(2s));
  Process tune({FMREMOTE_PATH, {"tune", "95", "--timeout", "30"}, dir_.Path()});
  ASSERT_TRUE(silent.WaitPackets(1, 10s));
  ASSERT_TRUE(testutil::WaitFor([&] { return HoldsEndingSignals(tune.Pid()); }, 10s));
  ::kill(tune.Pid(), SIGTERM);
  Finished ended = tune.Wait(10s);
  EXPECT_EQ(ended.ExitStatus(), 128 + SIGTERM);
  EXPECT_NE(ended.err.find("SIGTERM came before the FM module confirmed 95.00 MHz unmuted; it had "
                           "read it: it is the current tuning"),
            std::string::npos)
      << ended.err;
  EXPECT_EQ(home_.State(), fmremote::StateText({9500, false}));
}

// The watcher itself ended while the record still lies unread: the module takes the record when
// it goes on, so the state names it, and the watcher ends.
TEST_F(FmremoteLink, TheWatcherEndedKeepsTheTuningStillInThePipe) {
  home_.WriteState(fmremote::StateText({9950, false}));
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  peer.Pause(true);
  Finished run = Fmremote({"tune", "95", "--timeout", "0.5"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  pid_t watcher = WatcherIn(run.err);
  ASSERT_GT(watcher, 0) << run.err;
  EXPECT_EQ(home_.State(), fmremote::StateText({9950, false}));
  ::kill(watcher, SIGTERM);
  EXPECT_TRUE(testutil::WaitFor([&] { return Gone(watcher); }));
  EXPECT_EQ(home_.State(), fmremote::StateText({9500, false}));
}

// A descriptor fmremote inherited (here the pipe to `cat`, given as descriptor 3) is not held by
// its watcher: the pipeline ends while the watcher still waits on the module.
TEST_F(FmremoteLink, TheWatcherHoldsNoDescriptorItInherited) {
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  peer.Pause(true);
  Finished run = testutil::Run(
      {"/bin/sh", {"-c", "\"$0\" tune 95 --timeout 0.5 3>&1 >/dev/null 2>&3 | cat", FMREMOTE_PATH},
       dir_.Path()},
      {}, 30s);
  EXPECT_TRUE(run.ended) << "the pipeline was held open";
  pid_t watcher = WatcherIn(run.out);
  ASSERT_GT(watcher, 0) << run.out;
  EXPECT_FALSE(Gone(watcher)) << "still watching";
  peer.Pause(false);
  EXPECT_TRUE(testutil::WaitFor([&] { return Gone(watcher); }));
}

TEST_F(FmremoteLink, BadUsageExitsTwoBeforeTouchingThePipe) {
  struct Case {
    std::vector<std::string> args;
    std::string errMentions;
    bool usage = true;  // the command line itself is wrong: the usage hint follows
  };
  const std::vector<Case> cases = {
      {{"tune", "abc"}, "'abc' is not a frequency", false},  // nor a station
      {{"tune", "nan"}, "'nan' is not a frequency", false},
      {{"up"}, "nothing tuned yet to step from", false},
      {{"mute"}, "nothing tuned yet to mute", false},
      {{"next"}, "no stations to go to", false},
      {{"tune", "1000"}, "outside the tuner's range"},
      {{"up", "-1"}, "above 0"},
      {{"--frobnicate"}, "unknown option"},
      {{"-v"}, "unknown option '-v'"},
      {{"frob"}, "unknown command 'frob'"},
      {{}, "no terminal"},  // stdin is /dev/null here
  };
  ModulePeer peer;
  ASSERT_TRUE(peer.WaitAttached(2s));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Finished run = Fmremote(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.errMentions), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("usage") != std::string::npos, c.usage) << run.err;
    EXPECT_EQ(run.err.find("--help"), run.err.rfind("--help")) << "one hint at most: " << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << "not the whole help: " << run.err;
  }
  EXPECT_TRUE(peer.Packets().empty());
  Finished help = Fmremote({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: fmremote", 0), 0u);
  Finished helpWord = Fmremote({"help"});
  EXPECT_EQ(helpWord.exitCode, 0);
  EXPECT_EQ(helpWord.out, help.out);
  Finished version = Fmremote({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out.rfind("fmremote ", 0), 0u) << version.out;
  EXPECT_TRUE(version.err.empty()) << version.err;
}

}  // namespace
}  // namespace fmremote_test
