// pipe_turn.h - remotes take turns at the pipe.
//
// The pipe has one instance, so remotes started together must not race for it: each holds the
// turn file NAME.remote beside the pipe's socket, with an open file description lock, for as long
// as it holds the pipe, and writes its pid into it. The others wait for their turn. A remote that
// finds the pipe busy then knows who holds it: the remote named in the turn file, or, when it
// holds the turn itself, a program that is no remote (a second module that joined the pipe). The
// lock belongs to the open file, not the process: a child that goes on watching the pipe after
// its parent has gone keeps the turn (Claim names it).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "lumitune.h"
#include "unique_fd.h"

namespace fmremote {

struct TurnHolder {
  pid_t pid = 0;     // 0: no process is seen to hold it (base/pid_file.h)
  std::string name;  // from /proc; "a process" when it cannot be told
};

class PipeTurn {
 public:
  // Opens (or makes) the turn file, made anew when something else (a link, a FIFO, an empty
  // directory, another user's file) stands in its place in the user's own pipe directory;
  // without one (the pipe directory refused, say) there are no turns to take, and taking one
  // always succeeds: the pipe's own calls, or Refusal(), then say what is wrong.
  explicit PipeTurn(const std::string& pipeName = lumitune::kPipeName);

  // One attempt; true when this remote holds the turn.
  bool TryTake();
  // Waits until this remote holds the turn (true), or a signal cuts the wait short (false).
  bool TakeWaiting();
  void Release();
  bool Held() const { return held_; }
  // The process that holds the turn now, if another open file holds it.
  std::optional<TurnHolder> Holder() const;
  // Writes this process's pid into the file: after a fork, the child that keeps the turn.
  void Claim();
  // Why there can be no turns although the pipe directory is the user's own: something in the
  // turn file's place that cannot be made anew. Empty otherwise.
  const std::string& Refusal() const { return refusal_; }

 private:
  // F_OFD_SETLK or F_OFD_SETLKW; false only while it is another's turn.
  bool Take(int how);

  std::string path_;
  std::string refusal_;
  base::UniqueFd fd_;
  bool held_ = false;
};

// Waits for the turn: as long as it passes from remote to remote, and for at most `patience`
// while one holder keeps it. Returns the holder that kept it too long, or nothing once taken.
std::optional<TurnHolder> TakeTurn(PipeTurn& turn, std::chrono::steady_clock::duration patience);

// The name of a process, from /proc/PID/comm; "a process" when it cannot be told.
std::string ProcessName(pid_t pid);

// Whether a process is stopped (by a signal, or under a debugger), from /proc/PID/stat.
bool ProcessStopped(pid_t pid);

}  // namespace fmremote
