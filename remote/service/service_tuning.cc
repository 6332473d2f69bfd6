// service_tuning.cc - planning from the files, keeping what was taken, and the tuning thread.
#include "service_tuning.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "state_file.h"
#include "tuner_words.h"

namespace fmremote {
namespace {

// On the worker: linked first, so that the host's record before the tuning is known; a plan
// made without that host's word is made again from what its tuner has.
bool LinkAndReplan(PipeHold& hold, TuningJob& job, const EndingSignal& ending,
                   LinkOutcome* failed) {
  LinkOutcome linked = AttachPipe(hold, job.timeoutSeconds, ending);
  if (!linked.Done()) {
    *failed = linked;
    return false;
  }
  job.watch.emplace(PipeSocket(), linked.host);
  job.before = job.watch->Read();
  std::optional<Tuning> real = job.before ? TunerTuning(*job.before) : std::nullopt;
  if (job.replan && real && linked.host != job.knownHost) {
    PlanOutcome plan = job.replan(*real);
    if (!plan.target) {
      *failed = {kExitUsage, plan.error, false, false, linked.host};
      return false;
    }
    job.plan = plan;
  }
  return true;
}

// A record still unread when the service stops goes to a watcher of its own, as a one-shot
// command's does, rather than to nobody; the outcome says so.
void LeaveToWatcher(PipeHold& hold, const Tuning& target, const std::filesystem::path& state,
                    LinkOutcome& outcome) {
  if (!hold.session.Linked() || hold.session.SendRead()) return;
  outcome.error += LeftToWatcher(WatchUnread(hold, target, DescribeTuning(target), state));
}

// A record still unread at the time-out is watched until the module reads it after all, the link
// breaks or the service stops; note tells the service's loop that it waits on.
LinkOutcome AwaitLateRead(PipeHold& hold, const Tuning& target, const std::filesystem::path& state,
                          LinkOutcome outcome, const WorkerStop& stop,
                          const std::function<void(const std::string&)>& note) {
  note(outcome.error + "; it waits on in the pipe, unread, until the module reads it");
  Clock::time_point never = Clock::now() + std::chrono::hours(24);
  if (WaitForLateRead(hold.session, never, [&stop] { return stop.Asked(); })) {
    LinkOutcome late;
    late.late = true;
    late.host = outcome.host;
    return late;
  }
  if (!hold.session.Linked()) {
    outcome.error += "; the link to it broke later, before it read it: it was never taken";
    return outcome;
  }
  int signo = stop.signal.load();
  outcome.error += signo != 0 ? std::string("; ") + EndSignalName(signo) + " came while it waited on"
                              : std::string("; the service stopped while it waited on");
  LeaveToWatcher(hold, target, state, outcome);
  return outcome;
}

// On the worker. The state names the tuning once the module has read it, and is put back when
// no module answers; an ending signal cuts every wait short, and a record it leaves unread goes
// to a watcher. Once the module took it, the host's record says what the tuner did with it
// (job.after).
LinkOutcome TuneAndKeep(TuningJob& job, const WorkerStop& stop,
                        const std::function<void(const std::string&)>& note) {
  EndingSignal ending = [&stop] { return stop.signal.load(); };
  PipeHold hold;
  LinkOutcome outcome;
  if (!LinkAndReplan(hold, job, ending, &outcome)) return outcome;
  const Tuning target = *job.plan.target;
  std::string ignored;  // KeepTaken writes it again, and says why it cannot
  bool kept = false;
  auto keep = [&] { kept = WriteState(job.statePath, target, &ignored); };
  outcome = SendTuning(hold, target, job.plan.RecordMHz(), job.timeoutSeconds, keep, ending);
  if (outcome.EndSignal() != 0) {
    if (outcome.unread) LeaveToWatcher(hold, target, job.statePath, outcome);
    else if (kept) outcome.error += "; it had read it: it is the current tuning";
    return outcome;
  }
  if (!outcome.Done() && !outcome.unread && kept) {
    if (!PutBackState(job.statePath, job.previous, &ignored)) outcome.error += "; " + ignored;
  }
  if (outcome.Done()) job.after = TunerAfter(*job.watch, job.before, job.timeoutSeconds);
  if (!outcome.unread) return outcome;
  LinkOutcome late = AwaitLateRead(hold, target, job.statePath, outcome, stop, note);
  if (late.late) keep();
  return late;
}

}  // namespace

void ServiceFiles::ReloadState(std::ostream& err) {
  StateOutcome state = ReadState(files.paths.state);
  if (!state.warning.empty() && state.warning != stateWarning) err << who << ": " << state.warning << "\n";
  stateWarning = state.warning;
  files.current = state.tuning;
}

bool ServiceFiles::ReloadStations(std::string* error) {
  StationsOutcome stations = LoadStations(files.paths.stations);
  if (!stations.list) {
    *error = stations.error;
    return false;
  }
  files.stations = std::move(*stations.list);
  return true;
}

PlanOutcome PlanFromFiles(ServiceFiles& held, ChangeRequest request, std::ostream& err,
                          const std::optional<Tuning>& real) {
  PlanOutcome refused;
  if (!held.ReloadStations(&refused.error)) return refused;
  held.ReloadState(err);
  const RemoteFiles& files = held.files;
  std::optional<Tuning> current = real ? real : files.current;
  if (!current && request.change == Change::Mute) return {};  // nothing plays: nothing to pause
  if (!current && request.change == Change::Toggle) request.change = Change::Play;
  return PlanChange(request, current, files.stations, files.StationsName());
}

void KeepTaken(ServiceFiles& held, const PlanOutcome& taken, const std::string& what, bool late,
               std::ostream& err) {
  KeepTaken(held, *taken.target, DescribePlan(taken, held.files.stations), what, late, err);
}

void KeepTaken(ServiceFiles& held, const Tuning& tuning, const std::string& described,
               const std::string& what, bool late, std::ostream& err) {
  std::string error;
  if (!WriteState(held.files.paths.state, tuning, &error))
    err << held.who << ": the module took " << described << ", but it could not be kept: "
        << error << "\n";
  held.files.current = tuning;
  err << held.who << ": " << what << ": tuned to " << described
      << (late ? " (the module read it only after the time-out)" : "") << "\n";
}

TuningWorker::TuningWorker() : doneFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TuningWorker::~TuningWorker() {
  StopWatching();
  if (thread_.joinable()) thread_.join();
}

void TuningWorker::Wake() {
  uint64_t one = 1;
  while (::write(doneFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TuningWorker::Run(std::function<LinkOutcome()> job) {
  running_ = true;
  ended_ = false;
  thread_ = std::thread([this, job = std::move(job)] {
    outcome_ = job();
    ended_ = true;
    Wake();
  });
}

void TuningWorker::Note(const std::string& text) {
  {
    base::MutexLock lock(noteMutex_);
    note_ = text;
  }
  Wake();
}

std::optional<std::string> TuningWorker::TakeNote() {
  uint64_t count = 0;
  while (::read(doneFd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  base::MutexLock lock(noteMutex_);
  std::optional<std::string> note = std::move(note_);
  note_.reset();
  return note;
}

void TuningWorker::Start(const PlanOutcome& plan, const std::optional<Tuning>& previous,
                         const std::filesystem::path& statePath, double timeoutSeconds,
                         Replan replan, pid_t knownHost) {
  looking_ = false;
  plan_ = plan;
  job_.emplace();  // in place: the watch it will hold does not move
  job_->plan = plan;
  job_->previous = previous;
  job_->statePath = statePath;
  job_->timeoutSeconds = timeoutSeconds;
  job_->replan = std::move(replan);
  job_->knownHost = knownHost;
  Run([this] {
    return TuneAndKeep(*job_, stop_, [this](const std::string& text) { Note(text); });
  });
}

void TuningWorker::StartLook(double timeoutSeconds) {
  looking_ = true;
  after_.reset();
  double seconds = std::max(timeoutSeconds, std::chrono::duration<double>(kLookAtLeast).count());
  Run([this, seconds] { return CheckOnLine(seconds, [this] { return stop_.signal.load(); }); });
}

LinkOutcome TuningWorker::Finish() {
  uint64_t count = 0;
  while (::read(doneFd_.get(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  thread_.join();
  running_ = false;
  if (job_) {
    plan_ = job_->plan;
    after_ = job_->after;
  }
  job_.reset();
  return outcome_;
}

}  // namespace fmremote
