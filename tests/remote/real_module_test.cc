// fmremote against the real module: vidora-host with fmbridge on the simulated card, whose
// tuner prints a line for every tuning.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <thread>

#include "process.h"
#include "remote_home.h"
#include "state_file.h"
#include "tuning.h"
#include "testutil.h"
#include "unprivileged.h"
#include "vidora_pipe_home.h"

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

namespace fs = std::filesystem;

// A host started in `cwd` (its logs go there) with the pipe directory `pipeDir`.
std::unique_ptr<Process> HostIn(const fs::path& cwd, const fs::path& pipeDir,
                                std::vector<std::string> args) {
  args.insert(args.begin(), {"--plugin", FMBRIDGE_PATH});
  testutil::Command command(HOST_PATH, args, cwd);
  command.env = {{lumitune::kPipeDirectoryVariable, pipeDir.string()}};
  return std::make_unique<Process>(command);
}

// fmremote with the pipe directory `pipeDir`.
Finished FmremoteWith(const fs::path& pipeDir, std::vector<std::string> args) {
  testutil::Command command(FMREMOTE_PATH, std::move(args));
  command.env = {{lumitune::kPipeDirectoryVariable, pipeDir.string()}};
  return testutil::Run(command);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The lines pipe.log may hold, those of Parts 2.3 and 2.4, CRLF-ended; the first that is not.
std::string FirstUnknownLine(const std::string& log) {
  static const std::regex known(
      "(DosOpen \\[-?\\d+\\]|DosCreateNPipe \\[-?\\d+\\]|DosConnectNPipe \\[-?\\d+\\]|"
      "disconnect -?\\d+|SConnect -?\\d+|\x8F\xAE\xE1\xAB\xA0\xAD\xAE: \\d+|\xA2\xAA\xAB|"
      "\xA2\xEB\xAA\xAB|Lumitune on-line)\r");
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, known)) return line;
  }
  return "";
}

struct Refused {
  const char* what;
  // Makes the case under `base`; the pipe directory and the reason the ends must give.
  std::function<std::pair<fs::path, std::string>(const fs::path& base)> make;
};

// Each refusal is named by the module on the host's standard error, once however many cycles
// pass, and by fmremote, which exits with its code for a pipe that cannot be had.
TEST_F(RealModule, ARefusedPipeDirectoryIsNamedByBothEnds) {
  auto withMode = [](mode_t mode, std::string reason) {
    return [=](const fs::path& base) {
      fs::create_directory(base / "pipes");
      chmod((base / "pipes").c_str(), mode);
      return std::pair{base / "pipes", reason};
    };
  };
  const std::vector<Refused> cases = {
      {"a symbolic link",
       [](const fs::path& base) {
         fs::create_directory(base / "real");
         chmod((base / "real").c_str(), 0700);
         fs::create_directory_symlink(base / "real", base / "pipes");
         return std::pair{base / "pipes", std::string("a symbolic link")};
       }},
      {"another user's",
       [](const fs::path& base) {
         uid_t owner = 0;
         fs::path dir = testutil::AnotherUsersDirectory(base / "pipes", &owner);
         return std::pair{dir, "owned by uid " + std::to_string(owner)};
       }},
      {"writable by group", withMode(0770, "open to group (mode 0770)")},
      {"writable by others", withMode(0707, "open to others (mode 0707)")},
      {"not creatable",
       [](const fs::path& base) {
         return std::pair{base / "no" / "pipes",
                          std::string("cannot be made: No such file or directory")};
       }},
  };
  struct Run {
    fs::path pipeDir;
    std::string line;
    std::unique_ptr<Process> host;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    fs::path base = dir_.Path() / ("case" + std::to_string(i));
    fs::create_directory(base);
    auto [pipeDir, reason] = cases[i].make(base);
    ASSERT_FALSE(pipeDir.empty()) << cases[i].what << ": cannot be made here";
    // Long enough for three cycles: still one line.
    runs.push_back({pipeDir, "pipe directory " + pipeDir.string() + " refused: " + reason + "\n",
                    HostIn(base, pipeDir, {"--keys", "x", "--run-for", "3"})});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    Finished remote = FmremoteWith(runs[i].pipeDir, {"tune", "101.7"});
    EXPECT_EQ(remote.exitCode, 5) << "fmremote's status for a pipe that cannot be had";
    EXPECT_EQ(remote.err, "fmremote: " + runs[i].line);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    Finished host = runs[i].host->Wait(10s);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(Occurrences(host.err, "fmbridge: " + runs[i].line), 1u) << host.err;
    EXPECT_EQ(Occurrences(host.err, "fmbridge:"), 1u) << host.err;
  }
}

// The pipe outlives what happens to its directory: each time, the module makes it again within
// a cycle or two, and a remote started a few seconds later tunes as usual.
TEST_F(RealModule, ThePipeOutlivesItsDirectory) {
  fs::path runtime = dir_.Path() / "run";
  fs::path pipes = runtime / "pipes";
  fs::create_directory(runtime);
  host_ = HostIn(dir_.Path(), pipes, {"--keys", "x"});
  Finished status = FmremoteWith(pipes, {"status"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  struct Loss {
    const char* what;
    std::function<void()> make;
  };
  const Loss losses[] = {
      {"the directory removed", [&] { fs::remove_all(pipes); }},
      {"the socket removed", [&] { fs::remove(pipes / "BROOKTREE"); }},
      {"the socket replaced by a file",
       [&] {
         std::ofstream(pipes / "x") << "x";
         fs::rename(pipes / "x", pipes / "BROOKTREE");
       }},
      {"the runtime directory removed, as at logout, and made again",
       [&] {
         fs::remove_all(runtime);
         std::this_thread::sleep_for(1500ms);
         fs::create_directory(runtime);
       }},
  };
  double mhz = 88.0;
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.what);
    loss.make();
    EXPECT_TRUE(WaitUntil([&] {
      struct stat st {};
      return lstat((pipes / "BROOKTREE").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }, 10s)) << "the socket is made again within a cycle or two";
    std::this_thread::sleep_for(500ms);
    mhz += 1.0;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f MHz unmuted", mhz);
    Finished tune = FmremoteWith(pipes, {"tune", std::to_string(mhz)});
    EXPECT_EQ(tune.exitCode, 0) << tune.err;
    EXPECT_TRUE(HostSaid(expected, 2s)) << host_->Out();
  }
  StopHost();
  std::string log = testutil::ReadFile(dir_.Path() / "pipe.log");
  EXPECT_EQ(FirstUnknownLine(log), "") << "pipe.log keeps to its line forms";
  EXPECT_EQ(Occurrences(log, "DosCreateNPipe"), 1u) << "one pipe, made again under its handle";
}

// Two hosts of one user share one pipe: the second module joins the first's as its client, and
// a remote finds the pipe busy and says at once that a second host holds it, naming both.
TEST_F(RealModule, TwoHostsShareOnePipeAndTheRemoteNamesTheSecondHost) {
  fs::path a = dir_.Path() / "a", b = dir_.Path() / "b";
  fs::create_directory(a);
  fs::create_directory(b);
  std::unique_ptr<Process> first = HostIn(a, dir_.PipeDir(), {"--keys", "x"});
  ASSERT_EQ(Fmremote({"status"}).exitCode, 0);
  // Until the first module listens again after that remote: between two clients its pipe is
  // busy, and a module that finds it busy at its start joins only at its next beat.
  std::this_thread::sleep_for(1500ms);
  std::unique_ptr<Process> second = HostIn(b, dir_.PipeDir(), {"--keys", "x"});
  ASSERT_TRUE(WaitUntil([&] {
    return testutil::ReadFile(b / "pipe.log").find("DosOpen [0]") != std::string::npos;
  }, 5s)) << "the second module joins the first's pipe";
  auto start = std::chrono::steady_clock::now();
  Finished busy = Fmremote({"status", "--timeout", "30"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "said once known, not at the time-out";
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_EQ(busy.err, "fmremote: \\PIPE\\BROOKTREE is held by a second host, vidora-host, pid " +
                      std::to_string(second->Pid()) + ", whose module joined the pipe of "
                      "vidora-host, pid " + std::to_string(first->Pid()) +
                      ": when two hosts share one pipe directory, the second module joins the "
                      "first's pipe; give each host its own VIDORA_PIPE_DIR\n");
  for (Process* host : {second.get(), first.get()}) {
    ::kill(host->Pid(), SIGTERM);
    EXPECT_EQ(host->Wait(10s).exitCode, 0);
  }
}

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
  // Numbered as the infrared remote's digits pick them.
  EXPECT_EQ(list.out, "1    88.20 MHz  France Inter\n2    95.00 MHz  Radio Sud\n3   101.70 MHz  Radio Nord\n");
  const std::vector<Step> steps = {
      {{"tune", "radio n"}, "tuned to 101.70 MHz unmuted (Radio Nord)\n", "101.70 MHz unmuted"},
      {{"next"}, "tuned to 88.20 MHz unmuted (France Inter)\n", "88.20 MHz unmuted"},  // wraps
      {{"prev"}, "tuned to 101.70 MHz unmuted (Radio Nord)\n", "101.70 MHz unmuted"},  // back
      {{"up"}, "tuned to 101.75 MHz unmuted\n", "101.75 MHz unmuted"},  // one step, as Up
      {{"down", "0.5"}, "tuned to 101.25 MHz unmuted\n", "101.25 MHz unmuted"},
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
            "1    88.20 MHz  France Inter\n2 *  95.00 MHz  Radio Sud  (muted)\n3   101.70 MHz  Radio Nord\n");
  StopHost();
  // With the module gone the remote says that it is off-line, and what it last tuned, not as
  // if it were current.
  Finished offline = Fmremote({"status", "--timeout", "0.3"});
  EXPECT_EQ(offline.exitCode, 1);
  EXPECT_EQ(offline.out, "off-line; last tuned by fmremote: 95.00 MHz muted (Radio Sud)\n");
}

// A stations file with a bad line stops every command that needs the stations, before the
// pipe: nothing is tuned and nothing is kept. The others warn, naming the line, and go on with
// the stations of the other lines.
TEST_F(RealModule, ABadStationsLineStopsOnlyTheCommandsThatNeedTheStations) {
  home_.WriteStations("101.7 Radio Nord\n88,2 France Inter\n");
  StartHost();
  std::string bad = home_.StationsFile().string() +
                    ":2: '88,2' is not a frequency in MHz: a line is a frequency (like 101.7), "
                    "blanks, then the station's name";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"tune", "nord"}, {"next"}, {"prev"}, {"stations"}, {"mpris"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Finished run = Fmremote(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "fmremote: " + bad + "\n");
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  std::this_thread::sleep_for(1200ms);  // more than a cycle of the module's
  EXPECT_TRUE(TunerLines().empty()) << host_->Out();
  EXPECT_FALSE(std::filesystem::exists(home_.StateFile()));
  const std::vector<Step> going = {
      {{"tune", "101.7"}, "tuned to 101.70 MHz unmuted (Radio Nord)\n", "101.70 MHz unmuted"},
      {{"mute"}, "tuned to 101.70 MHz muted (Radio Nord)\n", "101.70 MHz muted"},
      {{"up"}, "tuned to 101.75 MHz muted\n", "101.75 MHz muted"},
      {{"down"}, "tuned to 101.70 MHz muted (Radio Nord)\n", "101.70 MHz muted"},
      {{"unmute"}, "tuned to 101.70 MHz unmuted (Radio Nord)\n", "101.70 MHz unmuted"},
  };
  std::string warning = "fmremote: warning: " + bad + " (that line is left out)\n";
  size_t tuned = 0;
  for (const Step& step : going) {
    SCOPED_TRACE(testing::PrintToString(step.args));
    Finished run = Fmremote(step.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, step.out);
    EXPECT_EQ(run.err, warning);
    EXPECT_NE(TunerLine(++tuned).find(step.tuner), std::string::npos) << host_->Out();
  }
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(status.out, "on-line: 101.70 MHz unmuted (Radio Nord)\n");
  EXPECT_EQ(status.err, warning);
  StopHost();
}

TEST_F(RealModule, UnknownAndAmbiguousStationsTuneNothing) {
  home_.WriteStations(kStations);
  StartHost();
  Finished unknown = Fmremote({"tune", "Radio Nordic"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "fmremote: 'Radio Nordic' is not a frequency in MHz (write it like "
                         "101.7), nor a station in " +
                             home_.StationsFile().string() +
                             "; the nearest: 'Radio Nord' or 'Radio Sud'\n");
  Finished ambiguous = Fmremote({"tune", "radio"});
  EXPECT_EQ(ambiguous.exitCode, 2);
  EXPECT_EQ(ambiguous.err,
            "fmremote: 'radio' could be 'Radio Sud' or 'Radio Nord': say more of the name\n");
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(TunerLines().empty()) << host_->Out();
  StopHost();
}

// The remote knows only what it sent: the module's F hotkey tunes without telling it.
// The host publishes the hotkey's tuning: status says it, and next goes on from it.
TEST_F(RealModule, AHotkeyTuningIsWhatStatusAndNextStartFrom) {
  home_.WriteStations(kStations);
  testutil::WriteFile(dir_.Path() / "freq", "97.3\n");
  StartHost("F");
  EXPECT_NE(TunerLine(1).find("97.30 MHz unmuted"), std::string::npos) << host_->Out();
  const fs::path record = dir_.PipeDir() / ("BROOKTREE.tuner." + std::to_string(host_->Pid()));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }, 5s));
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.out, "on-line: 97.30 MHz unmuted\n") << status.err;
  Finished next = Fmremote({"next"});  // the station above 97.3
  EXPECT_EQ(next.out, "tuned to 101.70 MHz unmuted (Radio Nord)\n") << next.err;
  StopHost();
}

// A scan of the simulated card's band finds exactly its stations above the threshold, with their
// names, adds them to the stations file, and leaves the tuner where the F key had put it.
TEST_F(RealModule, AScanOfTheBandFindsExactlyItsStationsAndPutsTheTunerBack) {
  home_.WriteStations("95.50 Radio Sud\n");
  testutil::WriteFile(dir_.Path() / "freq", "101.7\n");
  testutil::WriteFile(dir_.Path() / "band",
                      "# the test's band\n88.20 90 stereo INTER | Le journal\n"
                      "91.00 30 mono FAIBLE\n95.50 60 stereo SUD\n96.00 55 mono\n");
  host_ = HostIn(dir_.Path(), dir_.PipeDir(), {"--on-air", "band", "--keys", "F"});
  EXPECT_NE(TunerLine(1).find("101.70 MHz unmuted"), std::string::npos) << host_->Out();
  const fs::path record = dir_.PipeDir() / ("BROOKTREE.tuner." + std::to_string(host_->Pid()));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }, 5s));
  Finished scan = Fmremote({"scan", "87.5", "97", "--dwell", "0", "--save"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_EQ(scan.out,
            "88.20 MHz, signal 90%, stereo, \"INTER\"\n95.50 MHz, signal 60%, stereo, \"SUD\"\n"
            "96.00 MHz, signal 55%, mono\n");
  EXPECT_EQ(testutil::ReadFile(home_.StationsFile()),
            "95.50 Radio Sud\n# found by fmremote scan\n88.20  INTER\n96.00  FM 96.00\n");
  EXPECT_EQ(Fmremote({"status"}).out,
            "on-line: 101.70 MHz unmuted, signal 0%, mono\n");
  EXPECT_NE(TunerLines().back().find("101.70 MHz unmuted"), std::string::npos) << host_->Out();
  StopHost();
}

// Remotes started together take turns at the one pipe: every one of them tunes, the module takes
// each tuning once, and the state names one of them, the last the tuner took.
TEST_F(RealModule, AHundredRemotesAtOnceAllTuneEachOnce) {
  StartHost();
  ASSERT_EQ(Fmremote({"status"}).exitCode, 0);
  constexpr int kRemotes = 100;
  std::vector<std::unique_ptr<Process>> remotes;
  std::set<std::string> sent;
  for (int i = 0; i < kRemotes; ++i) {
    char mhz[16];
    std::snprintf(mhz, sizeof mhz, "%.2f", 88.0 + 0.05 * i);
    sent.insert(mhz);
    remotes.push_back(std::make_unique<Process>(
        testutil::Command{FMREMOTE_PATH, {"tune", mhz, "--timeout", "30"}, dir_.Path()}));
  }
  for (auto& remote : remotes) {
    Finished run = remote->Wait(300s);  // a turn lasts up to a cycle of the module's
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  ASSERT_EQ(TunerLine(kRemotes, 10s).empty(), false) << host_->Out();
  std::map<std::string, int> taken;
  for (const std::string& line : TunerLines()) {
    std::smatch mhz;
    ASSERT_TRUE(std::regex_search(line, mhz, std::regex("([0-9]+\\.[0-9]{2}) MHz"))) << line;
    ++taken[mhz[1]];
  }
  for (const std::string& mhz : sent) EXPECT_EQ(taken[mhz], 1) << mhz;
  EXPECT_EQ(TunerLines().size(), size_t{kRemotes});
  std::smatch last;
  std::string lastLine = TunerLines().back();
  ASSERT_TRUE(std::regex_search(lastLine, last, std::regex("([0-9]+\\.[0-9]{2}) MHz")));
  int lastHundredths = static_cast<int>(std::lround(std::stod(last[1]) * 100));
  EXPECT_EQ(home_.State(), fmremote::StateText({lastHundredths, false}));
  StopHost();
}

// A record the stopped module could not read by the time-out is not lost to the state: fmremote
// says it is still unread, and once the module goes on and takes it, the state names it.
TEST_F(RealModule, ATuningTakenAfterTheTimeOutIsKeptAndSaid) {
  StartHost();
  ASSERT_EQ(Fmremote({"tune", "93"}).exitCode, 0);
  ASSERT_NE(TunerLine(1).find("93.00 MHz"), std::string::npos);
  ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
  auto start = std::chrono::steady_clock::now();
  Finished late = Fmremote({"--timeout", "30", "tune", "93.5"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "a stopped host is said once seen";
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_NE(late.err.find("is served by vidora-host, pid " + std::to_string(host_->Pid()) +
                          ", which is stopped: it serves again once continued (kill -CONT " +
                          std::to_string(host_->Pid()) + "); it is still in the pipe, unread: "
                          "fmremote (pid "),
            std::string::npos)
      << late.err;
  EXPECT_EQ(home_.State(), fmremote::StateText({9300, false})) << "not taken yet";
  ::kill(host_->Pid(), SIGCONT);
  EXPECT_NE(TunerLine(2).find("93.50 MHz"), std::string::npos) << host_->Out();
  EXPECT_TRUE(WaitUntil([&] { return home_.State() == fmremote::StateText({9350, false}); }, 5s))
      << home_.State();
  Finished status = Fmremote({"status"});
  EXPECT_EQ(status.out, "on-line: 93.50 MHz unmuted\n") << status.err;
  StopHost();
}

// A stopped host answers nothing until it is continued: each status says so as soon as it sees
// it, whether the stopped module's pipe took the connection or was still busy with the last one.
TEST_F(RealModule, AStoppedHostIsSaidAtOnce) {
  StartHost();
  ASSERT_EQ(Fmremote({"status"}).exitCode, 0);
  ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
  const std::string said = "fmremote: \\PIPE\\BROOKTREE is served by vidora-host, pid " +
                           std::to_string(host_->Pid()) + ", which is stopped: it serves again "
                           "once continued (kill -CONT " + std::to_string(host_->Pid()) + ")\n";
  for (int i = 0; i < 2; ++i) {
    auto start = std::chrono::steady_clock::now();
    Finished status = Fmremote({"status", "--timeout", "30"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << "status " << i;
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_EQ(status.err, said) << "status " << i;
  }
  ::kill(host_->Pid(), SIGCONT);
  EXPECT_TRUE(WaitUntil([&] { return Fmremote({"status"}).exitCode == 0; }, 10s));
  StopHost();
}

// The same for the interactive radio that quits while its last tuning is still unread.
TEST_F(RealModule, TheRadiosLastTuningTakenAfterItQuitIsKept) {
  StartHost();
  ASSERT_EQ(Fmremote({"status"}).exitCode, 0);
  Process radio({FMREMOTE_PATH, {"--timeout", "1"}, dir_.Path(), testutil::Input::kTerminalJob});
  ASSERT_TRUE(radio.WaitForOutput("module on-line", 5s)) << radio.Out();
  ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
  radio.Send("93.5\r");
  std::this_thread::sleep_for(500ms);  // sent: the stopped module's pipe takes it unread
  radio.Send("q");
  Finished end = radio.Wait(10s);
  EXPECT_EQ(end.exitCode, 1);
  EXPECT_NE(end.out.find("did not confirm 93.50 MHz unmuted; it is still in the pipe, unread: "
                         "fmremote (pid "),
            std::string::npos)
      << end.out;
  EXPECT_FALSE(std::filesystem::exists(home_.StateFile()));
  ::kill(host_->Pid(), SIGCONT);
  EXPECT_NE(TunerLine(1).find("93.50 MHz"), std::string::npos) << host_->Out();
  EXPECT_TRUE(WaitUntil([&] { return home_.State() == fmremote::StateText({9350, false}); }, 5s));
  StopHost();
}

// The watcher's pid, from what fmremote said: "... unread: fmremote (pid N) waits there ...".
pid_t WatcherIn(const std::string& said) {
  size_t at = said.find("fmremote (pid ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(said.c_str() + at + 14));
}

// The interactive radio ended by SIGINT, SIGTERM or SIGHUP, sent to it alone or to its terminal's
// process group, while its last tuning lies unread in the pipe of a stopped host: it hands the
// tuning to a watcher at once, as q does after its wait, says so, and ends by the signal; the
// watcher keeps the tuning once the host goes on. Ended at once, it left the tuning to be taken
// later with the state naming the one before.
TEST_F(RealModule, AnEndingSignalToTheRadioLeavesItsUnreadTuningWatched) {
  struct Case {
    int signo;
    bool toGroup;
  };
  const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
                        {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true}};
  StartHost();
  home_.WriteState(fmremote::StateText({8800, false}));
  int hundredths = 9000;
  size_t tunings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sigabbrev_np(c.signo)) + (c.toGroup ? " to the group" : " alone"));
    const std::string before = home_.State();
    Process radio({FMREMOTE_PATH, {"--timeout", "30"}, dir_.Path(), testutil::Input::kTerminalJob});
    ASSERT_TRUE(radio.WaitForOutput("module on-line", 10s)) << radio.Out();
    ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
    hundredths += 100;
    const std::string mhz = std::to_string(hundredths / 100) + ".00";
    radio.Send(mhz + "\r");
    ASSERT_TRUE(radio.WaitForOutput("is stopped: the tuning waits in the pipe", 10s)) << radio.Out();
    ::kill(c.toGroup ? -radio.Pid() : radio.Pid(), c.signo);
    Finished end = radio.Wait(10s);
    EXPECT_EQ(end.signal, c.signo);
    EXPECT_NE(end.out.find(std::string("SIG") + sigabbrev_np(c.signo) + " came before the FM module "
                           "confirmed " + mhz + " MHz unmuted; it is still in the pipe, unread: "
                           "fmremote (pid "),
              std::string::npos)
        << end.out;
    pid_t watcher = WatcherIn(end.out);
    EXPECT_GT(watcher, 0);
    EXPECT_EQ(home_.State(), before) << "not taken yet";
    ::kill(host_->Pid(), SIGCONT);
    EXPECT_NE(TunerLine(++tunings).find(mhz + " MHz unmuted"), std::string::npos) << host_->Out();
    EXPECT_TRUE(WaitUntil([&] { return home_.State() == fmremote::StateText({hundredths, false}); },
                          10s))
        << home_.State();
    EXPECT_TRUE(WaitUntil([&] { return watcher > 0 && ::kill(watcher, 0) != 0; }, 10s));
  }
  StopHost();
}

// "tuned to" and the state name the tuner's step, the figure asked for beside it; the hotkey and
// the remote take the same step for the same figure.
TEST_F(RealModule, TunedToNamesTheStepTheTunerTook) {
  testutil::WriteFile(dir_.Path() / "freq", "101.749\n");
  StartHost("F");
  std::string hotkey = TunerLine(1);
  EXPECT_NE(hotkey.find("101.70 MHz"), std::string::npos) << hotkey;
  struct Case {
    std::string asked, out;
    int hundredths;
  };
  const Case cases[] = {
      {"101.74", "tuned to 101.70 MHz unmuted (asked for 101.74 MHz)\n", 10170},
      {"101.749", "tuned to 101.70 MHz unmuted (asked for 101.749 MHz)\n", 10170},
      {"101.75", "tuned to 101.75 MHz unmuted\n", 10175},
      {"66.1", "tuned to 66.10 MHz unmuted\n", 6610},
  };
  size_t tuned = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    Finished run = Fmremote({"tune", c.asked});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    std::string line = TunerLine(++tuned);
    EXPECT_NE(line.find(fmremote::FormatMHz(c.hundredths)), std::string::npos) << line;
    EXPECT_EQ(home_.State(), fmremote::StateText({c.hundredths, false}));
  }
  // The same figure from the hotkey and from the remote: the same divider.
  std::string remote = TunerLines()[2];
  EXPECT_EQ(hotkey.substr(hotkey.find("divider")), remote.substr(remote.find("divider")));
  StopHost();
}

// Two hosts, each with its own pipe directory: each pipe has its own current tuning, which up
// and status go from; with no host, status says so well before its time-out and names no
// frequency as current.
TEST_F(RealModule, TheStateIsKeptPerPipe) {
  fs::path a = dir_.Path() / "a", b = dir_.Path() / "b";
  fs::create_directory(a);
  fs::create_directory(b);
  std::unique_ptr<Process> hostA = HostIn(a, a / "pipes", {"--keys", "x"});
  std::unique_ptr<Process> hostB = HostIn(b, b / "pipes", {"--keys", "x"});
  EXPECT_EQ(FmremoteWith(a / "pipes", {"tune", "101.7"}).exitCode, 0);
  EXPECT_EQ(FmremoteWith(b / "pipes", {"tune", "88.2"}).exitCode, 0);
  Finished up = FmremoteWith(a / "pipes", {"up"});
  EXPECT_EQ(up.out, "tuned to 101.75 MHz unmuted\n") << up.err;
  EXPECT_EQ(FmremoteWith(a / "pipes", {"status"}).out, "on-line: 101.75 MHz unmuted\n");
  EXPECT_EQ(FmremoteWith(b / "pipes", {"status"}).out, "on-line: 88.20 MHz unmuted\n");
  for (Process* host : {hostA.get(), hostB.get()}) {
    ::kill(host->Pid(), SIGTERM);
    EXPECT_EQ(host->Wait(10s).exitCode, 0);
  }
  auto start = std::chrono::steady_clock::now();
  Finished none = FmremoteWith(a / "pipes", {"status"});  // the default time-out, 5 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "said within about a cycle";
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "off-line; last tuned by fmremote: 101.75 MHz unmuted\n");
  EXPECT_EQ(none.err, "fmremote: the FM module did not join \\PIPE\\BROOKTREE within 1.9 s: "
                      "nothing serves it in " + (a / "pipes").string() +
                      " (is the TV viewer running with fmbridge, with this pipe directory?)\n");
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
