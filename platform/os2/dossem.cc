// Event semaphores over eventfd, and pipes tied to them: the waiter polls the semaphore's
// eventfd beside the sockets of the pipes tied to it.
#include "dossem.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "deadline.h"
#include "dospipe_end.h"
#include "dospipe_handles.h"
#include "file_id.h"
#include "handle_table.h"
#include "mutex.h"
#include "no_destructor.h"
#include "unique_fd.h"

namespace {

using os2::PipeEnd;
using base::UniqueFd;
using os2::WaitTarget;
using Clock = std::chrono::steady_clock;

constexpr ULONG kMaxPosts = 65535;
constexpr size_t kMaxSemaphores = 65535;

// The socket whose hang-up a tie has reported already: the same descriptor and the same file.
struct Socket {
  int fd = -1;
  base::FileId file;
};

bool Identify(int fd, Socket* socket) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  *socket = {fd, base::FileId::Of(st)};
  return true;
}

bool IsSocket(int fd, const Socket& known) {
  Socket now;
  return known.fd == fd && Identify(fd, &now) && now.file == known.file;
}

struct Tie {
  std::weak_ptr<PipeEnd> end;
  ULONG key = 0;
  Socket hungUp;  // fd -1: no hang-up reported on the current connection
};

struct EventSem {
  explicit EventSem(UniqueFd fd) : wake(std::move(fd)) {}
  const UniqueFd wake;  // readable exactly while posted
  base::Mutex lock;
  ULONG posts GUARDED_BY(lock) = 0;
  int waiters GUARDED_BY(lock) = 0;
  bool closed GUARDED_BY(lock) = false;
  std::vector<Tie> ties GUARDED_BY(lock);
};

class SemTable : public base::HandleTable<HEV, EventSem> {
 public:
  SemTable() : HandleTable(kMaxSemaphores) {}
  // Every semaphore's ties to `end` go: a pipe end has one semaphore.
  void Untie(const PipeEnd* end) {
    base::MutexLock hold(lock_);
    for (auto& [hev, sem] : items_) {
      base::MutexLock holdSem(sem->lock);
      std::erase_if(sem->ties, [end](const Tie& tie) {
        std::shared_ptr<PipeEnd> tied = tie.end.lock();
        return !tied || tied.get() == end;
      });
    }
  }
};

// A thread of the layer still running at exit (a module whose PLDONE never came) may still wait
// on a semaphore.
SemTable& Table() {
  static base::NoDestructor<SemTable> table;
  return *table;
}

APIRET Post(EventSem& sem) REQUIRES(sem.lock) {
  if (sem.posts >= kMaxPosts) return ERROR_TOO_MANY_POSTS;
  if (sem.posts++ > 0) return ERROR_ALREADY_POSTED;
  uint64_t one = 1;
  ssize_t ignored = write(sem.wake.get(), &one, sizeof one);
  (void)ignored;  // an eventfd takes a count this small
  return NO_ERROR;
}

int BytesWaiting(int fd) {
  int bytes = 0;
  return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

// One tie's socket for one wait. The end is only compared, never used: it may go meanwhile.
struct Watched {
  const PipeEnd* end = nullptr;
  WaitTarget target;
};

// The sockets of one wait, and their poll entries after the semaphore's own: on the stack for
// the few pipes a semaphore usually has, so that an idle cycle allocates nothing.
class WaitSet {
 public:
  void Clear() {
    size_ = 0;
    moreWatched_.clear();
    moreFds_.clear();
  }
  void Add(const Watched& watched) {
    if (size_ < kInline) {
      watched_[size_] = watched;
    } else {
      moreWatched_.push_back(watched);
    }
    ++size_;
  }
  size_t Size() const { return size_; }
  const Watched& At(size_t i) const { return i < kInline ? watched_[i] : moreWatched_[i - kInline]; }
  // The poll entries: the semaphore's eventfd, then one per socket.
  pollfd* Fds(int wake) {
    pollfd* fds = fds_;
    if (size_ >= kInline) {
      moreFds_.resize(size_ + 1);
      fds = moreFds_.data();
    }
    fds[0] = {wake, POLLIN, 0};
    for (size_t i = 0; i < size_; ++i) fds[i + 1] = {At(i).target.fd, POLLIN | POLLRDHUP, 0};
    return fds;
  }

 private:
  static constexpr size_t kInline = 4;
  Watched watched_[kInline];
  pollfd fds_[kInline + 1];
  std::vector<Watched> moreWatched_;
  std::vector<pollfd> moreFds_;
  size_t size_ = 0;
};

// The sockets to watch now, under the semaphore's lock: each tie's current one, but not a
// connection whose hang-up it has reported already. Ties to closed handles go.
void Targets(EventSem& sem, WaitSet& watched) REQUIRES(sem.lock) {
  watched.Clear();
  std::erase_if(sem.ties, [](const Tie& tie) { return tie.end.expired(); });
  for (Tie& tie : sem.ties) {
    std::shared_ptr<PipeEnd> end = tie.end.lock();
    if (!end) continue;
    WaitTarget target;
    {
      base::MutexLock holdEnd(end->Lock());
      target = end->Waitable();
    }
    if (target.fd < 0) continue;
    if (tie.hungUp.fd >= 0) {
      if (IsSocket(target.fd, tie.hungUp)) continue;
      tie.hungUp = Socket{};  // a new connection since
    }
    watched.Add({end.get(), target});
  }
}

// What a watched socket's poll result means: true when it posts the semaphore. A hang-up is
// marked on the tie, so that it posts once.
bool Posts(EventSem& sem, const Watched& watched, short revents) REQUIRES(sem.lock) {
  if (revents == 0) return false;
  if (!watched.target.connected) return (revents & POLLIN) != 0;  // a client waits
  bool gone = (revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
  if (!gone) return (revents & POLLIN) != 0;
  if (BytesWaiting(watched.target.fd) > 0) return true;  // what it sent before it went
  for (Tie& tie : sem.ties) {
    if (tie.end.lock().get() == watched.end) Identify(watched.target.fd, &tie.hungUp);
  }
  return true;
}

int PollTimeout(ULONG msec, Clock::time_point deadline) {
  if (msec == SEM_INDEFINITE_WAIT) return -1;
  return base::MsUntil(deadline);
}

int FirstTimeout(ULONG msec) {
  if (msec == SEM_INDEFINITE_WAIT) return -1;
  return static_cast<int>(std::min<ULONG>(msec, INT32_MAX));
}

// The wait proper, entered with the semaphore reset, the caller counted among its waiters and
// `watched` filled. The quiet path is one poll, and one look at the clock.
APIRET Wait(EventSem& sem, ULONG msec, WaitSet& watched) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(msec);
  int timeout = FirstTimeout(msec);
  for (;;) {
    pollfd* fds = watched.Fds(sem.wake.get());
    int ready = poll(fds, watched.Size() + 1, timeout);
    if (ready < 0 && errno != EINTR) return ERROR_TIMEOUT;  // cannot wait: as if the time ran out
    // The poll's own time-out began after the deadline's, so it ends after it.
    if (ready == 0 && timeout >= 0) return ERROR_TIMEOUT;
    base::MutexLock hold(sem.lock);
    if (sem.posts > 0) return NO_ERROR;
    if (ready > 0) {
      bool posted = false;
      for (size_t i = 0; i < watched.Size(); ++i) posted |= Posts(sem, watched.At(i), fds[i + 1].revents);
      if (posted) {
        Post(sem);
        return NO_ERROR;
      }
      if (timeout == 0) return ERROR_TIMEOUT;
    }
    Targets(sem, watched);  // going round (a signal, bytes that post nothing): the pipes as now
    timeout = PollTimeout(msec, deadline);
  }
}

}  // namespace

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
  if (phev == nullptr || (flAttr & ~DC_SEM_SHARED) != 0) return ERROR_INVALID_PARAMETER;
  *phev = NULLHANDLE;
  if (pszName != nullptr) return ERROR_INVALID_NAME;
  UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_TOO_MANY_HANDLES;
  try {
    auto sem = std::make_shared<EventSem>(std::move(fd));
    if (fState) {
      base::MutexLock hold(sem->lock);  // nobody else sees it yet; the analysis asks all the same
      Post(*sem);
    }
    HEV hev = Table().Add(std::move(sem));
    if (hev == NULLHANDLE) return ERROR_TOO_MANY_HANDLES;
    *phev = hev;
    return NO_ERROR;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

APIRET DosCloseEventSem(HEV hev) {
  std::shared_ptr<EventSem> sem = Table().Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  {
    base::MutexLock hold(sem->lock);
    if (sem->closed) return ERROR_INVALID_HANDLE;
    if (sem->waiters > 0) return ERROR_SEM_BUSY;
    sem->closed = true;
    sem->ties.clear();
  }
  Table().Remove(hev);
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
  std::shared_ptr<EventSem> sem = Table().Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  base::MutexLock hold(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  return Post(*sem);
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
  if (pulPostCt == nullptr) return ERROR_INVALID_PARAMETER;
  *pulPostCt = 0;
  std::shared_ptr<EventSem> sem = Table().Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  base::MutexLock hold(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  if (sem->posts == 0) return ERROR_ALREADY_RESET;
  uint64_t count = 0;
  ssize_t ignored = read(sem->wake.get(), &count, sizeof count);
  (void)ignored;  // posted, so there is a count to take
  *pulPostCt = sem->posts;
  sem->posts = 0;
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  std::shared_ptr<EventSem> sem = Table().Find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  WaitSet watched;
  {
    base::MutexLock hold(sem->lock);
    if (sem->closed) return ERROR_INVALID_HANDLE;
    if (sem->posts > 0) return NO_ERROR;
    try {
      Targets(*sem, watched);
    } catch (const std::bad_alloc&) {
      return ERROR_TIMEOUT;
    }
    ++sem->waiters;
  }
  APIRET rc;
  try {
    rc = Wait(*sem, ulTimeout, watched);
  } catch (const std::bad_alloc&) {
    rc = ERROR_TIMEOUT;
  }
  base::MutexLock hold(sem->lock);
  --sem->waiters;
  return rc;
}

APIRET DosSetNPipeSem(HPIPE hpipe, HSEM hsem, ULONG ulKey) {
  std::shared_ptr<PipeEnd> end = os2::FindPipeEnd(hpipe);
  if (!end) return ERROR_INVALID_HANDLE;
  std::shared_ptr<EventSem> sem = Table().Find(hsem);
  if (!sem) return ERROR_SEM_NOT_FOUND;
  try {
    Table().Untie(end.get());
    base::MutexLock hold(sem->lock);
    if (sem->closed) return ERROR_SEM_NOT_FOUND;
    sem->ties.push_back({end, ulKey, {}});
    return NO_ERROR;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

namespace {

// One pipe's records for DosQueryNPipeSemState.
void StateOf(const Tie& tie, std::vector<PIPESEMSTATE>& out) {
  std::shared_ptr<PipeEnd> end = tie.end.lock();
  if (!end) return;
  WaitTarget target;
  {
    base::MutexLock holdEnd(end->Lock());
    target = end->Waitable();
  }
  USHORT key = static_cast<USHORT>(tie.key);
  if (!target.connected) {
    out.push_back({NPSS_CLOSE, 0, key, 0});
    return;
  }
  int bytes = BytesWaiting(target.fd);
  if (bytes > 0) out.push_back({NPSS_RDATA, 0, key, static_cast<USHORT>(std::min(bytes, 65535))});
  // Gone is gone for good: an end that only stopped sending (a half-close) still reads.
  pollfd p{target.fd, POLLIN, 0};
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
    out.push_back({NPSS_CLOSE, 0, key, 0});
    return;
  }
  int unread = 0;
  if (ioctl(target.fd, SIOCOUTQ, &unread) != 0 || unread < 0) unread = 0;
  ULONG room = target.outgoing > static_cast<ULONG>(unread) ? target.outgoing - unread : 0;
  out.push_back({NPSS_WSPACE, 0, key, static_cast<USHORT>(std::min<ULONG>(room, 65535))});
}

}  // namespace

APIRET DosQueryNPipeSemState(HSEM hsem, PPIPESEMSTATE pnpss, ULONG cbBuf) {
  if (pnpss == nullptr) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<EventSem> sem = Table().Find(hsem);
  if (!sem) return ERROR_SEM_NOT_FOUND;
  std::vector<PIPESEMSTATE> records;
  try {
    std::vector<Tie> ties;
    {
      base::MutexLock hold(sem->lock);
      if (sem->closed) return ERROR_SEM_NOT_FOUND;
      ties = sem->ties;
    }
    for (const Tie& tie : ties) StateOf(tie, records);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  records.push_back({NPSS_EOI, 0, 0, 0});
  size_t room = cbBuf / sizeof(PIPESEMSTATE);
  std::copy_n(records.begin(), std::min(room, records.size()), pnpss);
  return room >= records.size() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
}
