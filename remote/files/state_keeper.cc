// state_keeper.cc - the state's write on a thread of its own, put in place when told.
#include "state_keeper.h"

#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "state_file.h"

namespace fmremote {

StateKeeper::StateKeeper(std::filesystem::path path, const Tuning& tuning)
    : path_(std::move(path)), tuning_(tuning) {
  // The program's signals are for its main thread, which waits on the pipe: the writer takes
  // none (a thread starts with its creator's mask, so block them around its start).
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread([this] { Write(); });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes, say): Keep writes the whole state itself.
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

StateKeeper::~StateKeeper() {
  std::string ignored;
  Finish(&ignored);
  Synced();
}

// The old state or the new one is in place, for good or not yet: Finish may return.
void StateKeeper::Placed() {
  {
    base::MutexLock lock(mutex_);
    placed_ = true;
  }
  settled_.notify_all();
}

void StateKeeper::Write() {
  std::string temporary = WriteTemporaryState(path_, tuning_, &error_);
  bool keep = false;
  {
    base::MutexLock lock(mutex_);
    while (!decided_) settled_.wait(lock.Native());
    keep = keep_;
  }
  if (temporary.empty()) return Placed();
  if (!keep) {
    ::unlink(temporary.c_str());
    return Placed();
  }
  kept_ = RenameStateInPlace(temporary, path_, &error_);
  Placed();
  if (kept_) SyncStateDirectory(path_);
}

void StateKeeper::Settle(bool keep) {
  {
    base::MutexLock lock(mutex_);
    if (decided_) return;
    decided_ = true;
    keep_ = keep;
  }
  settled_.notify_all();
}

void StateKeeper::Keep() {
  if (!thread_.joinable()) {
    base::MutexLock lock(mutex_);
    if (!decided_) kept_ = WriteState(path_, tuning_, &error_);
    decided_ = true;
    return;
  }
  Settle(true);
}

bool StateKeeper::Finish(std::string* error) {
  Settle(false);
  if (thread_.joinable()) {
    base::MutexLock lock(mutex_);
    while (!placed_) settled_.wait(lock.Native());
  }
  if (!kept_) *error = error_;
  return kept_;
}

void StateKeeper::Synced() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace fmremote
