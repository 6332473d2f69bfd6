// pipe_turn.cc - the turn file and its lock.
#include "pipe_turn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <fstream>
#include <thread>

#include "file_id.h"
#include "pid_file.h"
#include "pipe_place.h"
#include "thread_alarm.h"

namespace fmremote {
namespace {

// Without an alarm to cut the wait short, how often a waiting remote looks again.
constexpr auto kTurnPoll = std::chrono::milliseconds(5);
// A remote waiting on the lock looks at the holder at least this many times in its patience: a
// new holder is first seen at a look, so a waiter gives up at most a quarter late.
constexpr int kLooksPerPatience = 4;

struct flock WholeFile(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// This user's regular file at `path`, never following a link nor waiting on a FIFO.
base::UniqueFd OpenOwnTurnFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                                             O_CLOEXEC, 0600));
  struct stat info{};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return base::UniqueFd();
  return fd;
}

// Whether the file at `path` is the one `fd` holds: nobody replaced it since it was opened.
bool StillAtPath(int fd, const std::string& path) {
  struct stat held{}, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         base::FileId::Of(held) == base::FileId::Of(named);
}

// The pipe directory is this user's own and closed to others: only there is a turn file's place
// ours to clear. Elsewhere the pipe's own calls say what is wrong with the directory.
bool PrivateDirectoryOf(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  struct stat info{};
  return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A new, empty turn file of this user's put in the place of whatever stood there (a link, a
// FIFO, an empty directory, another user's file), as the pipe's socket is made anew. False,
// with errno, when it cannot be (a directory that is not empty is left alone).
bool MakeAnew(const std::string& path) {
  std::string fresh = path + ".new." + std::to_string(::getpid());
  base::UniqueFd fd(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  bool moved = ::rename(fresh.c_str(), path.c_str()) == 0;
  if (!moved && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST))
    moved = ::rmdir(path.c_str()) == 0 && ::rename(fresh.c_str(), path.c_str()) == 0;
  int error = errno;
  if (!moved) ::unlink(fresh.c_str());
  errno = error;
  return moved;
}

// The turn file, made anew when something else stands in its place; empty, with `refusal` set
// when that cannot be, or without it when the directory is not the user's own.
base::UniqueFd OpenTurnFile(const std::string& path, std::string* refusal) {
  constexpr int kTries = 4;  // another remote may be making it anew at the same moment
  for (int i = 0; i < kTries; ++i) {
    if (base::UniqueFd fd = OpenOwnTurnFile(path)) return fd;
    if (!PrivateDirectoryOf(path)) return base::UniqueFd();
    if (!MakeAnew(path)) {
      *refusal = path + " cannot be made anew: " +
                 (errno == ENOTEMPTY || errno == EEXIST ? std::string("a directory is in its place")
                                                        : std::strerror(errno));
      return base::UniqueFd();
    }
  }
  return base::UniqueFd();
}

}  // namespace

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name.empty()) return "a process";
  return name;
}

bool ProcessStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t name = line.rfind(')');  // the name may hold spaces and parentheses; the state follows
  return name != std::string::npos && name + 2 < line.size() &&
         (line[name + 2] == 'T' || line[name + 2] == 't');
}

PipeTurn::PipeTurn(const std::string& pipeName) {
  std::string socket;
  if (PipeSocketPath(pipeName.c_str(), &socket) != NO_ERROR) return;
  path_ = socket + ".remote";
  fd_ = OpenTurnFile(path_, &refusal_);
}

bool PipeTurn::TryTake() { return Take(F_OFD_SETLK); }

bool PipeTurn::TakeWaiting() { return Take(F_OFD_SETLKW); }

bool PipeTurn::Take(int how) {
  constexpr int kTries = 8;  // the file made anew under us, again and again
  for (int i = 0; i < kTries && !held_ && fd_; ++i) {
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd_.get(), how, &lock) != 0) {
      // Another's turn (EINTR: the alarm cut the wait short); any other failure means no turns.
      return errno != EAGAIN && errno != EACCES && errno != EINTR;
    }
    if (StillAtPath(fd_.get(), path_)) {
      held_ = true;
      Claim();
      return true;
    }
    // Another remote made the file anew after we opened it: a lock on the old one is no turn.
    fd_ = OpenTurnFile(path_, &refusal_);
  }
  return true;
}

// The pid goes over the old one in place: emptying the file first would free its block, which
// costs more than the rest of the turn. A holder unnamed is still the holder.
void PipeTurn::Claim() {
  if (held_ && fd_) (void)base::WritePid(fd_.get());
}

void PipeTurn::Release() {
  if (!held_) return;
  held_ = false;
  struct flock lock = WholeFile(F_UNLCK);
  ::fcntl(fd_.get(), F_OFD_SETLK, &lock);
}

std::optional<TurnHolder> PipeTurn::Holder() const {
  if (!fd_) return std::nullopt;
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd_.get(), F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  TurnHolder holder;
  holder.pid = base::LockHolder(fd_.get());
  holder.name = holder.pid > 0 ? ProcessName(holder.pid) : "a process";
  return holder;
}

// Sleeps on the lock itself, so that the turn passes on the moment its holder lets go; the alarm
// wakes the waiter now and then to look whether one holder has kept it too long.
std::optional<TurnHolder> TakeTurn(PipeTurn& turn, std::chrono::steady_clock::duration patience) {
  using Clock = std::chrono::steady_clock;
  if (turn.TryTake()) return std::nullopt;
  ThreadAlarm alarm;
  const Clock::duration look = std::max<Clock::duration>(patience / kLooksPerPatience,
                                                         std::chrono::milliseconds(1));
  std::optional<TurnHolder> last;
  Clock::time_point since = Clock::now();
  for (;;) {
    std::optional<TurnHolder> holder = turn.Holder();
    Clock::time_point now = Clock::now();
    if (!holder || !last || holder->pid != last->pid) {
      last = holder;
      since = now;
    } else if (now - since > patience) {
      return last;
    }
    if (!alarm.Ready()) {
      std::this_thread::sleep_for(kTurnPoll);
      if (turn.TryTake()) return std::nullopt;
      continue;
    }
    // Just past the moment this holder's patience ends, or sooner for a look.
    alarm.Arm(std::min(since + patience - now + std::chrono::milliseconds(1), look));
    bool taken = turn.TakeWaiting();
    alarm.Disarm();
    if (taken) return std::nullopt;
  }
}

}  // namespace fmremote
