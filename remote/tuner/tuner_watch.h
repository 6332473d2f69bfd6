// tuner_watch.h - waiting for the host's tuner record to change, without polling.
//
// One descriptor to wait on (poll it for reading, or Await): it becomes ready when a record
// beside the pipe socket is written, replaced or removed (inotify on the pipe directory), and
// when the host of the watched pid ends (a pidfd), killed or not. Take() says which came.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tuner_state.h"
#include "unique_fd.h"

namespace fmremote {

struct TunerEvents {
  bool changed = false;     // the watched host's record was written, replaced or removed
  bool hostGone = false;    // the watched host has ended
  bool otherHost = false;   // another host's record came or changed (a new host, perhaps)
  bool Any() const { return changed || hostGone || otherHost; }
};

class TunerWatch {
 public:
  // Watches the records beside socketPath; the host of pid, when it is not 0.
  explicit TunerWatch(std::string socketPath, pid_t pid = 0);
  TunerWatch(const TunerWatch&) = delete;
  TunerWatch& operator=(const TunerWatch&) = delete;

  // False when the directory cannot be watched (then nothing wakes the descriptor).
  bool Watching() const { return static_cast<bool>(inotify_); }
  // Watches another host from now on (0: none).
  void Follow(pid_t pid);
  pid_t Host() const { return pid_; }
  const std::string& SocketPath() const { return socketPath_; }
  // Ready for reading when something came; for a caller's own poll.
  int Fd() const { return epoll_.get(); }
  // What came since the last call, without waiting.
  TunerEvents Take();
  // Waits until something came or the deadline; what came. With `during`, the signal mask for
  // the wait (epoll_pwait): a signal it lets through ends the wait at once.
  TunerEvents Await(std::chrono::steady_clock::time_point deadline,
                    const sigset_t* during = nullptr);
  // The watched host's record now; empty when it has none or has ended.
  std::optional<TunerState> Read() const { return ReadTunerState(socketPath_, pid_); }
  // Waits until something came or the deadline; false once the watched host has ended.
  bool WaitMore(std::chrono::steady_clock::time_point deadline) { return !Await(deadline).hostGone; }

 private:
  void ReadChanges(TunerEvents* events, bool once);
  void HostEnded(TunerEvents* events);
  TunerEvents AwaitByPoll(std::chrono::steady_clock::time_point deadline, const sigset_t* during);

  std::string socketPath_;
  std::string prefix_;  // the records' names start so
  pid_t pid_ = 0;
  base::UniqueFd inotify_;
  base::UniqueFd pidfd_;
  base::UniqueFd epoll_;
};

// Waits until the watched host's record satisfies done (true), the host ends, or the deadline.
// *last gets the last record read, when there is one. Watch: a TunerWatch, or a RecordLook
// (record_look.h) where the wait is one of its kind.
template <typename Watch, typename Done>
bool AwaitRecord(Watch& watch, std::chrono::steady_clock::time_point deadline, Done done,
                 std::optional<TunerState>* last) {
  for (;;) {
    *last = watch.Read();
    if (*last && done(**last)) return true;
    if (!*last && !ProcessAlive(watch.Host())) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!watch.WaitMore(deadline)) return false;
  }
}

}  // namespace fmremote
