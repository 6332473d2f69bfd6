// remote_bench: fmremote's one-shot commands as whole commands, process start to exit, each
// beside a C reference started the same way in the same run (interleaved, so that both see the
// same machine), with the real module loaded through its contract and serving the pipe:
//
//   --version, stations, status   against a C program that prints a line and exits
//   stations at 10, 1,000, 16,801 against a C program that parses the same file, finds duplicates
//                                 by sorting and prints the same list (bench-tools/c_stations)
//   tune with 16,801 stations     against the same command with no stations file
//   tune                          against a C program that joins the pipe, writes one record and
//                                 waits until the module has read it (bench-tools/c_tune)
//   the state file                its write alone (a synced temporary file renamed into place,
//                                 the directory synced), the price of a tuning that survives a
//                                 crash at any moment
//   a crowd                       100 `fmremote tune` started at once: every one succeeds, each
//                                 tuning is taken once; against as many C remotes that take the
//                                 same turn, connect, write 9 bytes and read (bench-tools/
//                                 c_turn_tune), in turns; the widest time between two tunings
//
// Usage: remote_bench [--runs N] [--crowd N] [--module PATH] [--fmremote PATH]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "flags.h"
#include "dospipe.h"
#include "child_exit.h"
#include "lumitune.h"
#include "pipe_place.h"
#include "quiet_spawn.h"
#include "scratch_dir.h"
#include "state_file.h"
#include "timed_module.h"
#include "xdg_paths.h"

namespace {

using bench::Clock;
using bench::Format;
using namespace std::chrono_literals;

constexpr double kStartTarget = 1.5;  // a command, at most this many times its C reference
constexpr auto kCommandLimit = std::chrono::milliseconds(30000);

struct Flags {
  int runs = 40;
  int crowd = 100;
  std::string module = FMBRIDGE_PATH;
  std::string fmremote = FMREMOTE_PATH;
};

bool ParseFlags(int argc, char** argv, Flags* flags) {
  bool known = bench::ForEachFlag(argc, argv, [flags](std::string_view arg, const char* value) {
    if (arg == "--runs") flags->runs = std::atoi(value);
    else if (arg == "--crowd") flags->crowd = std::atoi(value);
    else if (arg == "--module") flags->module = value;
    else if (arg == "--fmremote") flags->fmremote = value;
    else return false;
    return true;
  });
  return known && flags->runs > 0 && flags->crowd > 0;
}

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }
std::string Ms(double seconds) { return Format("%.2f ms", seconds * 1000.0); }

// Frequencies halfway between two 50 kHz steps, so that each one's divider is plain (as in
// link_bench): 60.025 MHz is divider 1414, each step up adds one.
constexpr int kFirstDivider = 1414;
std::string StepMHz(int step) { return Format("%.3f", (6002.5 + 5.0 * step) / 100.0); }

bool EndedWell(pid_t pid, const std::string& name) {
  const std::optional<int> status = bench::AwaitExit(pid, name, kCommandLimit);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Start to exit of one program; negative when it failed.
double TimeRun(const std::vector<std::string>& args) {
  Clock::time_point start = Clock::now();
  pid_t pid = bench::SpawnQuiet(args);
  if (pid == 0) return -1.0;
  bool well = EndedWell(pid, args[0]);
  double took = Seconds(Clock::now() - start);
  return well ? took : -1.0;
}

// A command beside its reference, run in turns.
struct Pair {
  std::vector<double> command, reference;
  int failed = 0;
  double CommandP50() const { return bench::Quantile(command, 0.5); }
  double ReferenceP50() const { return bench::Quantile(reference, 0.5); }
  double Ratio() const { return CommandP50() / ReferenceP50(); }
  bool Met(double target) const {
    return failed == 0 && !command.empty() && !reference.empty() && Ratio() <= target;
  }
};

// The commands see XDG_CONFIG_HOME as given for each side (empty: as it is).
struct Config {
  std::string command, reference;
};

void UseConfig(const std::string& config) {
  if (!config.empty()) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

template <typename MakeCommand>
Pair TimePair(int runs, MakeCommand makeCommand, const std::vector<std::string>& reference,
              const Config& config = {}) {
  Pair pair;
  for (int i = 0; i < runs; ++i) {
    const std::vector<std::string> command = makeCommand(i);
    UseConfig(config.command);
    double took = TimeRun(command);
    if (took < 0) ++pair.failed; else pair.command.push_back(took);
    if (took < 0) std::fprintf(stderr, "remote_bench: %s %s failed\n", command[0].c_str(), command[1].c_str());
    UseConfig(config.reference);
    took = TimeRun(reference);
    if (took < 0) ++pair.failed; else pair.reference.push_back(took);
    if (took < 0) std::fprintf(stderr, "remote_bench: %s failed\n", reference[0].c_str());
  }
  return pair;
}

// The ratio's spread over the runs: the command's quartiles over the reference's median.
std::string Spread(const Pair& pair) {
  const double floor = pair.ReferenceP50();
  return Format(" (runs' quartiles %.2f", bench::Quantile(pair.command, 0.25) / floor) +
         Format("-%.2f)", bench::Quantile(pair.command, 0.75) / floor);
}

void PairRows(bench::RowPrinter& rows, const std::string& command, const std::string& reference,
              const Pair& pair, double target = kStartTarget) {
  rows.Row(command + ", whole command, p50", Ms(pair.CommandP50()),
           pair.failed == 0 ? "(shown)" : "(shown; " + std::to_string(pair.failed) + " run(s) failed)");
  rows.Row("reference: " + reference + ", p50", Ms(pair.ReferenceP50()), "the floor");
  rows.Row(command + " / reference", Format("%.2f", pair.Ratio()) + Spread(pair),
           Format("<= %.2f", target), pair.Met(target));
}

// The state file's write alone, as a tuning makes it (both fsyncs included), in the same
// directory the commands keep it in; seconds, p50.
double StateWriteP50(const std::filesystem::path& state, int runs) {
  std::vector<double> writes;
  std::string error;
  for (int i = 0; i < runs; ++i) {
    Clock::time_point start = Clock::now();
    if (!fmremote::WriteState(state, fmremote::Tuning{9500 + i, false}, &error)) break;
    writes.push_back(Seconds(Clock::now() - start));
  }
  return bench::Quantile(writes, 0.5);
}

// ---- a crowd ----

struct CrowdFigures {
  int failed = 0;
  int takenOnce = 0;   // of the tunings sent, those the module took exactly once
  int takenTwice = 0;  // ... more than once
  bool stateIsOneSent = false;
  double seconds = -1;
  double widestGap = 0;  // the longest time between two tunings the module took, seconds
};

// Starts every command at once and waits for all; the module's tunings meanwhile, in order.
std::vector<bench::DividerWrite> RunAtOnce(bench::TimedModule& module,
                                           const std::vector<std::vector<std::string>>& commands,
                                           CrowdFigures* figures) {
  module.TakeDividers();
  Clock::time_point start = Clock::now();
  std::vector<pid_t> pids;
  for (const std::vector<std::string>& command : commands) pids.push_back(bench::SpawnQuiet(command));
  for (pid_t pid : pids)
    if (pid == 0 || !EndedWell(pid, commands[0][0] + " (crowd)")) ++figures->failed;
  figures->seconds = Seconds(Clock::now() - start);
  std::this_thread::sleep_for(50ms);  // each command returned once its record was read
  std::vector<bench::DividerWrite> writes = module.TakeDividers();
  for (size_t i = 1; i < writes.size(); ++i)
    figures->widestGap = std::max(figures->widestGap, Seconds(writes[i].at - writes[i - 1].at));
  return writes;
}

CrowdFigures MeasureCrowd(bench::TimedModule& module, const Flags& flags,
                          const std::filesystem::path& state) {
  CrowdFigures figures;
  constexpr int kFirstStep = 8000;
  std::vector<std::string> sent;
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < flags.crowd; ++i) {
    sent.push_back(StepMHz(kFirstStep + i));
    commands.push_back({flags.fmremote, "tune", sent.back()});
  }
  std::map<int, int> taken;
  for (const bench::DividerWrite& write : RunAtOnce(module, commands, &figures)) ++taken[write.divider];
  for (int i = 0; i < flags.crowd; ++i) {
    int times = taken[kFirstDivider + kFirstStep + i];
    if (times == 1) ++figures.takenOnce;
    if (times > 1) ++figures.takenTwice;
  }
  // The state holds one of the tunings sent: as sent, or as the tuner took it, on its 50 kHz
  // step at or below.
  fmremote::StateOutcome kept = fmremote::ReadState(state);
  if (kept.tuning) {
    for (const std::string& mhz : sent) {
      const int hundredths = fmremote::RoundToHundredths(std::stod(mhz));
      figures.stateIsOneSent |=
          kept.tuning->hundredths <= hundredths && kept.tuning->hundredths >= hundredths - 5;
    }
  }
  return figures;
}

// The same crowd of C remotes: the same turn, connect, 9 bytes, read.
CrowdFigures MeasureCCrowd(bench::TimedModule& module, const Flags& flags,
                           const std::string& socket) {
  CrowdFigures figures;
  std::vector<std::vector<std::string>> commands(
      static_cast<size_t>(flags.crowd), {C_TURN_TUNE_PATH, socket + ".remote", socket});
  figures.takenOnce = static_cast<int>(RunAtOnce(module, commands, &figures).size());
  return figures;
}

constexpr double kCrowdTarget = 1.5;
constexpr double kGapTarget = 0.005;
constexpr int kCrowdRounds = 5;

std::string Range(const std::vector<double>& values, double scale, const char* unit) {
  return Format("%.1f", scale * *std::min_element(values.begin(), values.end())) +
         Format("-%.1f", scale * *std::max_element(values.begin(), values.end())) + unit;
}

// Crowds of fmremote and of the C remote in turns; false when one failed.
bool CrowdRows(bench::TimedModule& module, const Flags& flags, const std::filesystem::path& state,
               const std::string& socket, bench::RowPrinter& rows) {
  std::vector<double> ours, theirs, ratios, gaps, cGaps;
  bool allWell = true;
  for (int round = 0; round < kCrowdRounds; ++round) {
    CrowdFigures crowd = MeasureCrowd(module, flags, state);
    CrowdFigures c = MeasureCCrowd(module, flags, socket);
    const bool well = crowd.failed == 0 && crowd.takenOnce == flags.crowd &&
                      crowd.takenTwice == 0 && crowd.stateIsOneSent && c.failed == 0;
    if (!well)
      rows.Row(Format("crowd, round %.0f: failed / taken once / taken twice / C remotes failed", round + 1.0),
               std::to_string(crowd.failed) + " / " + std::to_string(crowd.takenOnce) + " / " +
                   std::to_string(crowd.takenTwice) + " / " + std::to_string(c.failed),
               "0 / " + std::to_string(flags.crowd) + " / 0 / 0", false);
    allWell &= well;
    ours.push_back(crowd.seconds);
    theirs.push_back(c.seconds);
    ratios.push_back(crowd.seconds / c.seconds);
    gaps.push_back(crowd.widestGap);
    cGaps.push_back(c.widestGap);
  }
  const std::string name = std::to_string(flags.crowd) + " fmremote tune at once";
  rows.Row(name + ": every one tuned once, the state one of them, in all rounds",
           allWell ? "yes" : "no", "yes", allWell);
  rows.Row(name + ", the whole batch, " + std::to_string(kCrowdRounds) + " rounds",
           Range(ours, 1000.0, " ms"), "(shown)");
  rows.Row("reference: as many C remotes (turn, connect, 9 bytes, read) at once, in turns",
           Range(theirs, 1000.0, " ms"), "the floor");
  const double worst = *std::max_element(ratios.begin(), ratios.end());
  rows.Row(name + " / reference, each round", Range(ratios, 1.0, ""),
           Format("<= %.1f in every round", kCrowdTarget), worst <= kCrowdTarget);
  const double widest = *std::max_element(gaps.begin(), gaps.end());
  rows.Row(name + ": the widest time between two tunings",
           Range(gaps, 1000.0, " ms") + " (C remotes: " + Range(cGaps, 1000.0, " ms)"),
           Format("<= %.0f ms", kGapTarget * 1000.0), widest <= kGapTarget);
  return allWell;
}

// ---- the run ----

std::filesystem::path WriteStations(const std::filesystem::path& scratch) {
  std::filesystem::path config = scratch / "config";
  std::filesystem::create_directories(config / "fmremote");
  std::ofstream(config / "fmremote" / "stations")
      << "# a listener's stations\n87.8 France Inter\n89.5 Radio Nord\n95.0 Radio Sud\n"
         "99.5 Radiola\n101.7 Radio Classique\n104.1 Jazz\n";
  return config;
}

// A stations file of n stations, every 50 kHz step from 60 MHz up (16,801: the whole tuner
// range), in a config folder of its own; the config folder.
std::filesystem::path WriteStationsOf(const std::filesystem::path& scratch, int n) {
  std::filesystem::path config = scratch / ("config-" + std::to_string(n));
  std::filesystem::create_directories(config / "fmremote");
  std::ofstream file(config / "fmremote" / "stations");
  file << "# every step\n";
  for (int i = 0; i < n; ++i) file << Format("%.2f", 60.0 + 0.05 * i) << " Station " << i << "\n";
  return config;
}

// fmremote stations at 10, 1,000 and 16,801 stations, each beside a C program that parses the
// same file, finds duplicates by sorting and prints the same list.
bool StationsRows(const Flags& flags, bench::RowPrinter& rows, const std::filesystem::path& scratch,
                  const std::string& wholeRange) {
  bool broken = false;
  for (int n : {10, 1000, 16801}) {
    const std::filesystem::path config =
        n == 16801 ? std::filesystem::path(wholeRange) : WriteStationsOf(scratch, n);
    const std::string file = (config / "fmremote" / "stations").string();
    Pair pair = TimePair(flags.runs, [&](int) { return std::vector<std::string>{flags.fmremote, "stations"}; },
                         {C_STATIONS_PATH, file}, {config.string(), config.string()});
    PairRows(rows, "fmremote stations, " + std::to_string(n) + " stations",
             "C parse, sort for duplicates, print", pair);
    broken |= pair.failed > 0;
  }
  return broken;
}

int Run(const Flags& flags, bench::RowPrinter& rows) {
  testutil::TempPipeCwd scratch("remote-bench");
  const std::string listener = WriteStations(scratch.Path()).string();
  const std::string wholeRange = WriteStationsOf(scratch.Path(), 16801).string();
  const std::string noFile = (scratch.Path() / "config-none").string();
  ::setenv("XDG_CONFIG_HOME", listener.c_str(), 1);
  const std::filesystem::path stateDir = scratch.Path() / "state";
  ::setenv("XDG_STATE_HOME", stateDir.c_str(), 1);
  std::string error;
  std::optional<fmremote::RemotePaths> paths = fmremote::FindRemotePaths(&error);
  if (!paths) {
    std::fprintf(stderr, "remote_bench: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path state = paths->state;  // the commands' own, for this pipe
  std::string socket;
  if (PipeSocketPath(lumitune::kPipeName, &socket) != NO_ERROR) return 1;

  bench::TimedModule module(flags.module);
  if (!module.error().empty()) {
    std::fprintf(stderr, "remote_bench: %s\n", module.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(1200ms);  // the module's first cycle: it creates the pipe
  const std::vector<std::string> cStart = {C_START_PATH};
  const std::vector<std::string> cTune = {C_TUNE_PATH, socket};
  const std::string& fm = flags.fmremote;
  bool broken = false;

  Pair version = TimePair(flags.runs, [&](int) { return std::vector<std::string>{fm, "--version"}; }, cStart);
  PairRows(rows, "fmremote --version", "a C program's start", version);
  // The tune before it leaves a current station to mark.
  TimeRun({fm, "tune", "95.0"});
  Pair stations = TimePair(flags.runs, [&](int) { return std::vector<std::string>{fm, "stations"}; }, cStart);
  PairRows(rows, "fmremote stations", "a C program's start", stations);
  broken |= StationsRows(flags, rows, scratch.Path(), wholeRange);
  ::setenv("XDG_CONFIG_HOME", listener.c_str(), 1);
  Pair status = TimePair(flags.runs, [&](int) { return std::vector<std::string>{fm, "status"}; }, cStart);
  PairRows(rows, "fmremote status", "a C program's start", status);
  Pair statusToTune = TimePair(flags.runs, [&](int) { return std::vector<std::string>{fm, "status"}; }, cTune);
  rows.Row("fmremote status / C program that joins, writes a record and waits for its read",
           Format("%.2f", statusToTune.Ratio()), "(shown)");

  Pair tune = TimePair(flags.runs, [&](int i) { return std::vector<std::string>{fm, "tune", StepMHz(4000 + i)}; }, cTune);
  PairRows(rows, "fmremote tune", "C program that joins, writes a record and waits for its read", tune);
  const double stateWrite = StateWriteP50(state, flags.runs);
  // The command writes the state beside the link, but cannot end before the write has: the
  // reference that is safe against a crash does both one after the other.
  rows.Row("the state file's write alone (two fsyncs: the new file, then the rename), p50",
           Ms(stateWrite) + Format(" (%.0f%% of the command)", 100.0 * stateWrite / tune.CommandP50()),
           "the price of crash safety");
  // The fair floor of a tuning that survives a crash: the C client, then the same state write.
  constexpr double kTuneTarget = 1.3;
  const double toFair = tune.CommandP50() / (tune.ReferenceP50() + stateWrite);
  rows.Row("fmremote tune / (reference + the state file's write)", Format("%.2f", toFair),
           Format("<= %.1f", kTuneTarget), tune.failed == 0 && toFair <= kTuneTarget);
  // The stations file read with every tuning, to name the station: the whole range's costs the
  // command little beside no file at all.
  Pair withFile = TimePair(flags.runs, [&](int i) { return std::vector<std::string>{fm, "tune", StepMHz(2000 + i)}; },
                           {fm, "tune", "99.025"}, {wholeRange, noFile});
  PairRows(rows, "fmremote tune, 16,801 stations in the file", "fmremote tune with no stations file",
           withFile);
  ::setenv("XDG_CONFIG_HOME", listener.c_str(), 1);
  broken |= withFile.failed > 0;
  broken |= version.failed + stations.failed + status.failed + statusToTune.failed + tune.failed > 0;

  broken |= !CrowdRows(module, flags, state, socket, rows);
  if (broken) std::fprintf(stderr, "remote_bench: a single command or a reference failed\n");
  return broken ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (!ParseFlags(argc, argv, &flags)) {
    std::fprintf(stderr, "usage: remote_bench [--runs N] [--crowd N] [--module PATH] [--fmremote PATH]\n");
    return 2;
  }
  bench::RowPrinter rows;  // from here on the module's own output cannot reach the table
  return Run(flags, rows);
}
