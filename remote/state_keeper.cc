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
}

void StateKeeper::Write() {
  std::string error;
  std::string temporary = WriteTemporaryState(path_, tuning_, &error);
  bool keep = false;
  {
    os2::MutexLock lock(mutex_);
    while (!decided_) changed_.wait(lock.Native());
    keep = keep_;
  }
  bool kept = false;
  if (!temporary.empty()) {
    if (keep) kept = RenameStateIntoPlace(temporary, path_, &error);
    else ::unlink(temporary.c_str());
  }
  {
    os2::MutexLock lock(mutex_);
    kept_ = kept;
    error_ = error;
    placed_ = true;
  }
  changed_.notify_all();
  if (kept) SyncStateDirectory(path_);
}

void StateKeeper::Settle(bool keep) {
  {
    os2::MutexLock lock(mutex_);
    if (decided_) return;
    decided_ = true;
    keep_ = keep;
    if (!thread_.joinable()) {
      // No thread to write it: written here, whole, when kept.
      if (keep) kept_ = WriteState(path_, tuning_, &error_);
      placed_ = true;
    }
  }
  changed_.notify_all();
}

void StateKeeper::Keep() { Settle(true); }

bool StateKeeper::Placed(std::string* error) {
  Settle(false);
  os2::MutexLock lock(mutex_);
  while (!placed_) changed_.wait(lock.Native());
  if (!kept_) *error = error_;
  return kept_;
}

bool StateKeeper::Finish(std::string* error) {
  bool kept = Placed(error);
  if (thread_.joinable()) thread_.join();
  return kept;
}

}  // namespace fmremote
