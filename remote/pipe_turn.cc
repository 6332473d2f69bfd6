// pipe_turn.cc - the turn file and its lock.
#include "pipe_turn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "pipe_place.h"

namespace fmremote {
namespace {

// How often a waiting remote looks again; a turn lasts a few milliseconds to a second.
constexpr auto kTurnPoll = std::chrono::milliseconds(5);

// The zeroed l_start and l_len cover the file from its start to its end, however long it grows,
// and the zeroed l_pid is what the F_OFD commands demand.
struct flock WholeFile(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// This user's regular file at `path`, never following a link.
os2::UniqueFd OpenTurnFile(const std::string& path) {
  os2::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat info{};
  // The checks are made on the open descriptor, so they hold for the very file that gets locked
  // even if the path is replaced meanwhile.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return os2::UniqueFd();
  return fd;
}

}  // namespace

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(comm, name) || name.empty()) return "a process";
  return name;
}

PipeTurn::PipeTurn(const std::string& pipeName) {
  std::string socket;
  if (PipeSocketPath(pipeName.c_str(), &socket) == NO_ERROR) fd_ = OpenTurnFile(socket + ".remote");
}

bool PipeTurn::TryTake() {
  // Without a turn file there is nothing to wait on: the caller goes ahead, and held_ stays false.
  if (held_ || !fd_) return true;
  struct flock lock = WholeFile(F_WRLCK);
  // EAGAIN and EACCES mean that another holds the lock. Any other error lets the caller go ahead
  // without it, so Release then has nothing to undo.
  if (::fcntl(fd_.get(), F_OFD_SETLK, &lock) != 0) return errno != EAGAIN && errno != EACCES;
  held_ = true;
  Claim();
  return true;
}

void PipeTurn::Claim() {
  if (!held_ || !fd_) return;
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_.get(), 0) == 0) {
    ssize_t written = ::pwrite(fd_.get(), pid.data(), pid.size(), 0);
    (void)written;  // a holder that cannot be named is still the holder
  }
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
  // The kernel overwrites lock with a conflicting one, or sets F_UNLCK if there is none. This
  // descriptor's own lock never conflicts, so a holder asking here gets nullopt.
  if (::fcntl(fd_.get(), F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  char text[32] = {};
  ssize_t got = ::pread(fd_.get(), text, sizeof text - 1, 0);
  TurnHolder holder;
  // An open file description lock carries no pid, so it is read from the text Claim wrote; 0 if
  // that is not there yet.
  holder.pid = got > 0 ? static_cast<pid_t>(std::atol(text)) : 0;
  holder.name = holder.pid > 0 ? ProcessName(holder.pid) : "a process";
  return holder;
}

std::optional<TurnHolder> TakeTurn(PipeTurn& turn, std::chrono::steady_clock::duration patience) {
  using Clock = std::chrono::steady_clock;
  std::optional<TurnHolder> last;
  Clock::time_point since = Clock::now();
  while (!turn.TryTake()) {
    std::optional<TurnHolder> holder = turn.Holder();
    Clock::time_point now = Clock::now();
    // Patience is counted per holder. With 2 s of it, one remote holding for 1.5 s and then
    // another for 1.5 s does not end the wait.
    if (!holder || !last || holder->pid != last->pid) {
      last = holder;
      since = now;
    } else if (now - since > patience) {
      return last;
    }
    std::this_thread::sleep_for(kTurnPoll);
  }
  // Empty means go ahead; a holder returned above means the wait was given up.
  return std::nullopt;
}

}  // namespace fmremote
