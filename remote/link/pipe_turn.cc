// pipe_turn.cc - the turn file and its lock.
#include "pipe_turn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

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

// This user's regular file at `path`, never following a link.
base::UniqueFd OpenTurnFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat info{};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return base::UniqueFd();
  return fd;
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
  if (PipeSocketPath(pipeName.c_str(), &socket) == NO_ERROR) fd_ = OpenTurnFile(socket + ".remote");
}

bool PipeTurn::TryTake() { return Take(F_OFD_SETLK); }

bool PipeTurn::TakeWaiting() { return Take(F_OFD_SETLKW); }

bool PipeTurn::Take(int how) {
  if (held_ || !fd_) return true;
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd_.get(), how, &lock) != 0) {
    // Another's turn (EINTR: the alarm cut the wait short); any other failure means no turns.
    return errno != EAGAIN && errno != EACCES && errno != EINTR;
  }
  held_ = true;
  Claim();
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
