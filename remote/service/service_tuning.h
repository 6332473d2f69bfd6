// service_tuning.h - what the long-running services (mpris, lirc) share about tuning: each
// request goes from the files as they are at that moment, the tuning runs on a thread of its
// own so that the service's loop goes on meanwhile, and the pipe is held only while it runs.
//
// The state names a tuning as soon as the module has read its record, and is put back when no
// module then answers. A record still unread at the time-out stays in the pipe: the thread
// watches it, holding the pipe, until the module reads it after all (kept then, the outcome
// "late"), the link breaks or the service stops.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "commands.h"
#include "mutex.h"
#include "plan.h"
#include "remote_files.h"
#include "tuner_state.h"
#include "tuner_watch.h"
#include "unique_fd.h"

namespace fmremote {

// The files a service holds, and what it last said about them.
struct ServiceFiles {
  const char* who;             // "fmremote mpris": the start of its log lines
  RemoteFiles files;
  std::string stateWarning;    // the last one logged, so that it is logged once

  // Reads the state file again; a new warning is logged on err.
  void ReloadState(std::ostream& err);
  // Reads the stations file again; false, with the reason, when it is bad (the old list stays).
  bool ReloadStations(std::string* error);
};

// Reads both files again and plans the change from them: no target, and error says why unless
// empty too. Pause (mute) with nothing current is nothing to do, and a toggle with nothing
// current plays. `real`, the tuner's own tuning where the host publishes it, goes before the
// state file's.
PlanOutcome PlanFromFiles(ServiceFiles& held, ChangeRequest request, std::ostream& err,
                          const std::optional<Tuning>& real = std::nullopt);

// Keeps a tuning the module took in the state file (says so on err when it cannot) and logs
// "WHO: WHAT: tuned to 101.70 MHz unmuted (Radio Nord)", saying so when it was taken late.
void KeepTaken(ServiceFiles& held, const PlanOutcome& taken, const std::string& what, bool late,
               std::ostream& err);
// The same for the tuning the tuner has, described as given.
void KeepTaken(ServiceFiles& held, const Tuning& tuning, const std::string& described,
               const std::string& what, bool late, std::ostream& err);

// A plan made again from the tuner's own tuning, on the worker (so from copies of the files).
using Replan = std::function<PlanOutcome(const Tuning& real)>;

// A tuning on its way: what the worker was given, and what it learned.
struct TuningJob {
  PlanOutcome plan;  // made again by replan once the host is linked, when it is a new one
  std::optional<Tuning> previous;
  std::filesystem::path statePath;
  double timeoutSeconds = 0;
  Replan replan;
  pid_t knownHost = 0;  // the host whose record the plan already went from (0: none)
  std::optional<TunerWatch> watch;
  std::optional<TunerState> before;  // the host's record before the tuning
  std::optional<TunerState> after;   // and once its count passed it
};

// Why the worker's waits should end: the service stops, and the ending signal that stops it.
struct WorkerStop {
  std::atomic<bool> asked{false};
  std::atomic<int> signal{0};
  bool Asked() const { return asked.load() || signal.load() != 0; }
};

// One tuning, or one look whether a module answers, at a time on a thread of its own; its end,
// and a tuning that waits on past its time-out, are told on an eventfd that the service's loop
// watches. Signals blocked in the caller stay blocked on the thread.
class TuningWorker {
 public:
  TuningWorker();
  ~TuningWorker();  // stops watching a late read, and waits for the thread
  TuningWorker(const TuningWorker&) = delete;
  TuningWorker& operator=(const TuningWorker&) = delete;

  bool Ok() const { return static_cast<bool>(doneFd_); }
  int DoneFd() const { return doneFd_.get(); }  // readable once the thread has ended or noted
  bool Running() const { return running_; }
  bool Looking() const { return looking_; }
  // Of the tuning on its way, or just ended (then as made again from the host's record).
  const PlanOutcome& Plan() const { return plan_; }
  // Once ended: the host's record after the tuning, when the host published one in time.
  const std::optional<TunerState>& After() const { return after_; }

  // Sends plan's target; previous is what the state names now, put back if no module answers.
  // With replan, a plan not made from the linked host's record (its pid is not knownHost) is
  // made again from what its tuner has, before it goes out.
  void Start(const PlanOutcome& plan, const std::optional<Tuning>& previous,
             const std::filesystem::path& statePath, double timeoutSeconds, Replan replan = {},
             pid_t knownHost = 0);
  // Gets linked and waits for the module's presence record (CheckOnLine), for at least
  // kLookAtLeast.
  void StartLook(double timeoutSeconds);
  // The service stops (by signo, when a signal stops it): every wait of the thread ends soon
  // after, and a record it leaves unread goes to a watcher.
  void StopWatching(int signo = 0) {
    stop_.signal = signo;
    stop_.asked = true;
  }
  // When DoneFd is readable: what the tuning on its way has to say meanwhile ("... it waits on in
  // the pipe"), once; the descriptor is read.
  std::optional<std::string> TakeNote();
  // Whether the thread has ended; then Finish.
  bool Ended() const { return ended_.load(); }
  // Once the thread has ended: the outcome; the worker is free again.
  LinkOutcome Finish();

 private:
  void Run(std::function<LinkOutcome()> job);
  void Wake();
  void Note(const std::string& text);

  base::UniqueFd doneFd_;
  bool running_ = false;
  bool looking_ = false;
  PlanOutcome plan_;
  std::optional<TunerState> after_;
  std::optional<TuningJob> job_;  // the thread's while it runs
  WorkerStop stop_;
  std::atomic<bool> ended_{false};
  base::Mutex noteMutex_;
  std::optional<std::string> note_ GUARDED_BY(noteMutex_);
  LinkOutcome outcome_;  // written by the thread, read after the join
  std::thread thread_;
};

}  // namespace fmremote
