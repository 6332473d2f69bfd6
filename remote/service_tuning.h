// service_tuning.h - what the long-running services (mpris, lirc) share about tuning: each
// request goes from the files as they are at that moment, the tuning runs on a thread of its
// own so that the service's loop goes on meanwhile, and the pipe is held only while it runs.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "commands.h"
#include "plan.h"
#include "remote_files.h"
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

// What a request comes to.
struct ServicePlan {
  std::optional<Tuning> target;  // empty: nothing to send, and error says why unless empty too
  std::string error;
};

// Reads both files again and plans the change from them. Pause (mute) with nothing current is
// nothing to do, and a toggle with nothing current plays.
ServicePlan PlanFromFiles(ServiceFiles& held, ChangeRequest request, std::ostream& err);

// Keeps a tuning the module took in the state file (says so on err when it cannot) and logs
// "WHO: WHAT: tuned to 101.70 MHz unmuted (Radio Nord)".
void KeepTaken(ServiceFiles& held, const Tuning& taken, const std::string& what,
               std::ostream& err);

// One tuning at a time on a thread of its own; its end is told on an eventfd that the service's
// loop watches. Signals blocked in the caller stay blocked on the thread.
class TuningWorker {
 public:
  TuningWorker();
  ~TuningWorker();  // waits for a tuning on its way
  TuningWorker(const TuningWorker&) = delete;
  TuningWorker& operator=(const TuningWorker&) = delete;

  bool Ok() const { return static_cast<bool>(doneFd_); }
  int DoneFd() const { return doneFd_.get(); }  // readable once the tuning has ended
  bool Running() const { return running_; }
  const Tuning& Target() const { return target_; }

  void Start(const Tuning& target, double timeoutSeconds);
  // Once DoneFd is readable: the outcome; the worker is free again.
  LinkOutcome Finish();

 private:
  os2::UniqueFd doneFd_;
  bool running_ = false;
  Tuning target_;
  LinkOutcome outcome_;  // written by the thread, read after the join
  std::thread thread_;
};

}  // namespace fmremote
