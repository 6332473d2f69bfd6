// record_look.h - waiting for the host's tuner record by reading it again now and then.
//
// For a one-shot command, which waits for one record once. A watch of the pipe directory
// (tuner_watch.h) wakes at once, but ending it makes the kernel wait for its watches to be let
// go, some 10 ms at every close, more than the whole tuning costs otherwise. The host publishes
// the first change after a quiet spell at once, so the record is there at the first look as a
// rule, and within a spell it comes by the spell's end (some 20 ms): looks every half millisecond
// until then, and every few milliseconds after, cost far less. The host's end is seen at once,
// through a pidfd (its close costs nothing).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tuner_state.h"
#include "unique_fd.h"

namespace fmremote {

// A pidfd of the process pid (readable once it has ended); empty when none can be had.
base::UniqueFd ProcessFd(pid_t pid);

class RecordLook {
 public:
  RecordLook(std::string socketPath, pid_t pid);

  pid_t Host() const { return pid_; }
  // The host's record now; empty when it has none or has ended.
  std::optional<TunerState> Read() const { return ReadTunerState(socketPath_, pid_); }
  // Sleeps until the next look, at most until the deadline; false once the host has ended.
  bool WaitMore(std::chrono::steady_clock::time_point deadline);

 private:
  std::string socketPath_;
  pid_t pid_;
  base::UniqueFd pidfd_;
  std::chrono::steady_clock::time_point since_;
};

}  // namespace fmremote
