// scan.cc - fmremote scan over the link, measured by the host's record of its tuner.
#include "scan.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "remote_files.h"
#include "stations_save.h"
#include "tuner_watch.h"
#include "tuner_words.h"

namespace fmremote {
namespace {

// The second look at a station found, for its RDS name: a programme service name is sent in
// four groups, each group every 88 ms or so, and a decoder needs each part once or twice.
constexpr auto kRdsLook = std::chrono::seconds(3);
// Every RDS group starts with the programme identification: a station that has sent none this
// long (a dozen groups' time) sends no RDS, and the look ends there.
constexpr auto kNoRdsAfter = std::chrono::seconds(1);
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal that asks the scan to stop; set only by the handler, read by the scan.
volatile sig_atomic_t stopSignal = 0;
extern "C" void RememberStop(int signo) { stopSignal = signo; }

// Ctrl-C, SIGTERM and SIGHUP, blocked but while the scan waits on the record, where they end the
// wait at once: whatever the moment, the scan sees them and puts the tuner back.
class StopSignals {
 public:
  StopSignals() {
    stopSignal = 0;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signo : kStopSignals) sigaddset(&stops, signo);
    ::sigprocmask(SIG_BLOCK, &stops, &saved_);
    during_ = saved_;
    for (int signo : kStopSignals) sigdelset(&during_, signo);
    struct sigaction action{};
    action.sa_handler = RememberStop;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &action, &previous_[i]);
  }
  ~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  const sigset_t* During() const { return &during_; }
  int Caught() const { return stopSignal; }

 private:
  sigset_t saved_, during_;
  struct sigaction previous_[std::size(kStopSignals)];
};

enum class StepEnd { Done, Stopped, Failed };

struct ScanRun {
  ScanRun(const Options& given, TextOut& o, TextOut& e, StopSignals& s)
      : options(given), out(o), err(e), signals(s) {}
  const Options& options;
  TextOut& out;
  TextOut& err;
  StopSignals& signals;
  PipeHold hold;
  std::optional<TunerWatch> watch;
  std::uint64_t tuned = 0;  // the host's count of tunings, as last seen
  std::string error;
  Clock::duration sweep{};  // how long the sweep took, once it is over
  size_t steps = 0;
  Clock::time_point Deadline() const {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(options.timeoutSeconds));
  }
};

bool Arrived(const std::optional<TunerState>& record, std::uint64_t seen) {
  return record && record->tuned && *record->tuned > seen;
}

// Sends the tuning, then waits until the host has counted it and the dwell since the send has
// passed; *after gets the record then. The record is read only when the watch says it changed
// (or a wait ran out), once a step where nothing else comes. A stop signal ends the wait where
// `stoppable`.
StepEnd Tune(ScanRun& run, const Tuning& tuning, Clock::duration dwell, bool stoppable,
             std::optional<TunerState>* after) {
  Clock::time_point settled = Clock::now() + dwell;
  Clock::time_point deadline = run.Deadline();
  LinkSession& session = run.hold.session;
  if (!SendBy(session, tuning.muted ? lumitune::kTuneMuted : lumitune::kTune,
              ToMHz(tuning.hundredths), deadline)) {
    run.error = session.Linked() ? "the pipe stayed full" : "the link to the FM module broke";
    return StepEnd::Failed;
  }
  session.Receive();  // the module's presence records, kept from filling the pipe
  bool arrived = false;
  for (;;) {
    if (stoppable && run.signals.Caught()) return StepEnd::Stopped;
    Clock::time_point now = Clock::now();
    if (arrived && now >= settled) {
      run.tuned = *(*after)->tuned;
      return StepEnd::Done;
    }
    if (!arrived && now >= deadline) {
      run.error = "the host did not say what its tuner did within " +
                  Seconds(run.options.timeoutSeconds);
      return StepEnd::Failed;
    }
    TunerEvents came = run.watch->Await(arrived ? settled : deadline,
                                        stoppable ? run.signals.During() : nullptr);
    if (came.hostGone) break;
    if (!came.changed && (arrived || came.Any())) continue;
    *after = run.watch->Read();
    arrived = Arrived(*after, run.tuned);
    if (!*after && !ProcessAlive(run.watch->Host())) break;
  }
  run.error = "the host has gone";
  return StepEnd::Failed;
}

// Whether the record says the tuner has the step asked for (a device's read-back may lie a
// little off the remote's grid).
bool OnStep(const TunerState& record, int hundredths) {
  return record.frequencyMHz && !RefusedAt(record, hundredths) &&
         std::fabs(*record.frequencyMHz * 100 - hundredths) < 2.5;
}

void ShowProgress(ScanRun& run, int hundredths, size_t found) {
  const ScanOptions& scan = run.options.scan;
  constexpr int kWidth = 30;
  int span = std::max(1, scan.toHundredths - scan.fromHundredths);
  int done = (hundredths - scan.fromHundredths) * kWidth / span;
  char line[96];
  std::snprintf(line, sizeof line, "\rscan [%-*s] %7.2f MHz  %zu found ", kWidth,
                std::string(static_cast<size_t>(done), '#').c_str(), hundredths / 100.0, found);
  run.err << line;
  run.err.Flush();
}

void ClearProgress(ScanRun& run) {
  run.err << "\r" << std::string(64, ' ') << "\r";
  run.err.Flush();
}

StepEnd Sweep(ScanRun& run, std::vector<ScanReading>* readings) {
  const ScanOptions& scan = run.options.scan;
  Clock::time_point start = Clock::now();
  bool terminal = ::isatty(STDERR_FILENO);
  size_t found = 0;
  auto dwell = std::chrono::milliseconds(scan.dwellMs);
  for (int f = scan.fromHundredths; f <= scan.toHundredths; f += scan.stepHundredths) {
    int step = lumitune::TunedHundredths(ToMHz(f));
    std::optional<TunerState> after;
    if (StepEnd end = Tune(run, {step, true}, dwell, true, &after); end != StepEnd::Done)
      return end;
    ScanReading reading{step, 0, false};
    if (after && OnStep(*after, step)) {
      reading.signal = after->signal.value_or(0);
      reading.stereo = after->stereo.value_or(false);
    }
    if (reading.signal >= scan.thresholdPercent) ++found;
    if (readings->empty() || readings->back().hundredths != step) readings->push_back(reading);
    if (terminal) ShowProgress(run, f, found);
  }
  if (terminal) ClearProgress(run);
  run.sweep = Clock::now() - start;
  run.steps = readings->size();
  return StepEnd::Done;
}

// Tunes the station again and waits, a few seconds at most, for its RDS name.
StepEnd LookAgain(ScanRun& run, ScanStation* station) {
  std::optional<TunerState> after;
  if (StepEnd end = Tune(run, {station->hundredths, true}, {}, true, &after);
      end != StepEnd::Done)
    return end;
  Clock::time_point start = Clock::now();
  Clock::time_point until = start + kRdsLook;
  while (!after || after->rdsPs.empty() || !OnStep(*after, station->hundredths)) {
    if (run.signals.Caught()) return StepEnd::Stopped;
    bool silent = !after || !after->rdsPi;
    Clock::time_point end = silent ? std::min(until, start + kNoRdsAfter) : until;
    if (Clock::now() >= end) return StepEnd::Done;
    if (run.watch->Await(end, run.signals.During()).hostGone) {
      run.error = "the host has gone";
      return StepEnd::Failed;
    }
    after = run.watch->Read();
  }
  station->ps = after->rdsPs;
  return StepEnd::Done;
}

}  // namespace

std::vector<ScanStation> StationsAmong(const std::vector<ScanReading>& readings,
                                       int thresholdPercent) {
  std::vector<ScanStation> stations;
  bool inRun = false;
  for (const ScanReading& reading : readings) {
    if (reading.signal < thresholdPercent) {
      inRun = false;
      continue;
    }
    if (!inRun || reading.signal > stations.back().signal)
      (inRun ? stations.back() : stations.emplace_back()) =
          ScanStation{reading.hundredths, reading.signal, reading.stereo, {}};
    inRun = true;
  }
  return stations;
}

std::string DescribeFound(const ScanStation& station) {
  std::string text = FormatMHz(station.hundredths) + ", signal " +
                     std::to_string(station.signal) + "%, " + (station.stereo ? "stereo" : "mono");
  if (!station.ps.empty()) text += ", \"" + station.ps + "\"";
  return text;
}

namespace {

// Links, and reads what the tuner has before the scan: false, said, when there is nothing to
// measure with.
bool Begin(ScanRun& run, std::optional<TunerState>* before) {
  LinkOutcome linked = AttachPipe(run.hold, run.options.timeoutSeconds);
  if (!linked.Done()) {
    run.err << "fmremote: " << linked.error << "\n";
    return false;
  }
  run.watch.emplace(PipeSocket(), linked.host);
  *before = run.watch->Read();
  if (!*before || !(*before)->tuned) {
    run.err << "fmremote: scan: the host publishes no state of its tuner here, so there is no "
               "signal to measure (vidora-host publishes one beside the pipe)\n";
    return false;
  }
  run.tuned = *(*before)->tuned;
  return true;
}

// The tuner back as the scan found it.
bool PutBack(ScanRun& run, const std::optional<Tuning>& found) {
  if (!found) return true;
  std::optional<TunerState> after;
  std::string why = run.error;
  if (Tune(run, *found, {}, false, &after) == StepEnd::Done) {
    run.error = why;
    return true;
  }
  run.err << "fmremote: scan: the tuner could not be put back to " << DescribeTuning(*found)
          << ": " << run.error << "\n";
  return false;
}

StepEnd SweepAndLook(ScanRun& run, std::vector<ScanStation>* stations) {
  std::vector<ScanReading> readings;
  if (StepEnd end = Sweep(run, &readings); end != StepEnd::Done) return end;
  *stations = StationsAmong(readings, run.options.scan.thresholdPercent);
  for (ScanStation& station : *stations) {
    if (StepEnd end = LookAgain(run, &station); end != StepEnd::Done) return end;
    run.out << DescribeFound(station) << "\n";
    run.out.Flush();
  }
  return StepEnd::Done;
}

int Save(ScanRun& run, const RemoteFiles& files, const std::vector<ScanStation>& stations) {
  std::vector<FoundStation> found;
  for (const ScanStation& s : stations) found.push_back({s.hundredths, s.ps});
  std::string error;
  int added = 0;
  if (!SaveFoundStations(files.paths.stations, files.stations, found, &added, &error)) {
    run.err << "fmremote: scan: the stations found cannot be saved: " << error << "\n";
    return kExitNotKept;
  }
  run.err << "fmremote: scan: " << added << (added == 1 ? " station" : " stations")
          << " added to " << files.StationsName() << "\n";
  return kExitOk;
}

}  // namespace

int RunScan(const Options& options, TextOut& out, TextOut& err, int* fatalSignal) {
  RemoteFiles files;
  if (!LoadRemoteFilesOrSay(&files, err, "fmremote", nullptr, options.scan.save))
    return kExitUsage;
  StopSignals signals;
  ScanRun run(options, out, err, signals);
  std::optional<TunerState> before;
  if (!Begin(run, &before)) return kExitNoAnswer;
  std::optional<Tuning> found = TunerTuning(*before);
  Clock::time_point start = Clock::now();
  std::vector<ScanStation> stations;
  StepEnd end = SweepAndLook(run, &stations);
  if (::isatty(STDERR_FILENO) && end != StepEnd::Done) ClearProgress(run);
  bool back = PutBack(run, found);
  run.hold.Release();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  char took[96];
  std::snprintf(took, sizeof took, "%.1f s (%zu steps in %.3f s)", seconds, run.steps,
                std::chrono::duration<double>(run.sweep).count());
  if (end == StepEnd::Failed) {
    err << "fmremote: scan: " << run.error << "\n";
    return kExitNoAnswer;
  }
  err << "fmremote: scan: " << stations.size() << (stations.size() == 1 ? " station" : " stations")
      << (end == StepEnd::Stopped ? " before it was stopped" : "") << " in " << took;
  if (found && back) err << "; the tuner is back at " << DescribeTuning(*found);
  err << "\n";
  if (end == StepEnd::Stopped) {
    *fatalSignal = signals.Caught();
    return kExitNoAnswer;
  }
  if (!back) return kExitNoAnswer;
  return options.scan.save ? Save(run, files, stations) : kExitOk;
}

}  // namespace fmremote
