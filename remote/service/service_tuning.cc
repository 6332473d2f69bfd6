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
bool LinkAndReplan(PipeHold& hold, TuningJob& job, LinkOutcome* failed) {
  LinkOutcome linked = AttachPipe(hold, job.timeoutSeconds);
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

// On the worker. The state names the tuning once the module has read it, and is put back when
// no module answers; a record still unread at the time-out is watched until the module reads it
// after all or the link breaks; one still unread when stop says so is left to a watcher. Once
// the module took it, the host's record says what the tuner did with it (job.after).
LinkOutcome TuneAndKeep(TuningJob& job, const std::atomic<bool>& stop) {
  PipeHold hold;
  LinkOutcome outcome;
  if (!LinkAndReplan(hold, job, &outcome)) return outcome;
  const Tuning target = *job.plan.target;
  std::string ignored;  // KeepTaken writes it again, and says why it cannot
  bool kept = false;
  auto keep = [&] { kept = WriteState(job.statePath, target, &ignored); };
  outcome = SendTuning(hold, target, job.plan.RecordMHz(), job.timeoutSeconds, keep);
  if (!outcome.Done() && !outcome.unread && kept) {
    if (!PutBackState(job.statePath, job.previous, &ignored)) outcome.error += "; " + ignored;
  }
  if (outcome.Done()) job.after = TunerAfter(*job.watch, job.before, job.timeoutSeconds);
  if (!outcome.unread) return outcome;
  Clock::time_point never = Clock::now() + std::chrono::hours(24);
  if (!WaitForLateRead(hold.session, never, [&stop] { return stop.load(); })) {
    // The service ends with the record still in the pipe: a watcher of its own keeps it when
    // the module takes it, as a one-shot command's does, rather than nobody.
    if (stop.load() && hold.session.Linked() && !hold.session.SendRead())
      WatchUnread(hold, target, DescribeTuning(target), job.statePath);
    return outcome;
  }
  keep();
  LinkOutcome late;
  late.late = true;
  late.host = outcome.host;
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

void TuningWorker::Run(std::function<LinkOutcome()> job) {
  running_ = true;
  thread_ = std::thread([this, job = std::move(job)] {
    outcome_ = job();
    uint64_t one = 1;
    while (::write(doneFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  });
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
  Run([this] { return TuneAndKeep(*job_, stopWatching_); });
}

void TuningWorker::StartLook(double timeoutSeconds) {
  looking_ = true;
  after_.reset();
  double seconds = std::max(timeoutSeconds, std::chrono::duration<double>(kLookAtLeast).count());
  Run([seconds] { return CheckOnLine(seconds); });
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
