// state_keeper.h - a tuning's state, written while its record is on the way to the module.
//
// A command that tunes keeps the tuning as the current state once the module has read it. The
// slow half of the write (the new text in a temporary file, synced) needs nothing from the module,
// so a thread of its own does it from the start, while the command waits for its turn at the pipe
// and for the module to read; once told to keep the tuning, the thread renames the file over the
// old state and syncs the directory, as WriteState does. A crash at any moment leaves the old state
// or the new one; a tuning that is not kept takes its temporary file with it.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <string>
#include <thread>

#include "mutex.h"
#include "tuning.h"

namespace fmremote {

class StateKeeper {
 public:
  // Starts writing `tuning` beside the state at `path`.
  StateKeeper(std::filesystem::path path, const Tuning& tuning);
  // Not kept unless Keep came first.
  ~StateKeeper();
  StateKeeper(const StateKeeper&) = delete;
  StateKeeper& operator=(const StateKeeper&) = delete;

  // The module has read the tuning: it becomes the current state as soon as it is written.
  // Returns at once.
  void Keep();
  // Waits until the state is in place, renamed over the old one (true) or, without Keep, until
  // the temporary file is gone (false). False, with the reason in *error, when the state could
  // not be kept; the old one then stands. Once only; later calls say the same.
  bool Finish(std::string* error);
  // Waits until the rename has reached the disk too (the directory synced): the turn at the pipe
  // need not wait for that, only the command's word that the tuning is kept. The end waits too.
  void Synced();

 private:
  void Write();
  void Settle(bool keep);
  void Placed();

  const std::filesystem::path path_;
  const Tuning tuning_;
  base::Mutex mutex_;
  std::condition_variable settled_;
  bool decided_ GUARDED_BY(mutex_) = false;  // Keep or Finish came
  bool keep_ GUARDED_BY(mutex_) = false;
  bool placed_ GUARDED_BY(mutex_) = false;   // the thread has renamed, or given up
  // The thread's own until it has placed the state; read once it has (placed_), or is joined.
  bool kept_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace fmremote
