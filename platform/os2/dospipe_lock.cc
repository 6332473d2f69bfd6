// The server's lock file.
#include "dospipe_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dospipe_socket.h"
#include "file_id.h"
#include "pid_file.h"

namespace os2 {

namespace {

constexpr mode_t kLockMode = 0600;

struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end, however long
  range.l_pid = 0;  // required of OFD locks
  return range;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return base::FileId::Of(a) == base::FileId::Of(b);
}

base::UniqueFd OpenOwnLockFile(const std::string& path) {
  base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fd;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return {};
  return fd;
}

bool LockHeldOn(int fd) {
  struct flock range = WholeFile(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

}  // namespace

bool LockStillAtPath(int lock, const std::string& path) {
  // A server that closes its pipe unlinks the lock file while holding it; whoever opened that
  // file just before then may win a lock on a file no longer at the path. Such a lock guards
  // nothing, and neither does one whose file someone removed or replaced since.
  struct stat held {}, named {};
  return fstat(lock, &held) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

APIRET TakeServerLock(const std::string& path, base::UniqueFd* lock) {
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    base::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kLockMode));
    if (!fd) return errno == ELOOP ? ERROR_ACCESS_DENIED : SetupError(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      return ERROR_ACCESS_DENIED;
    struct flock range = WholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_OFD_SETLK, &range) != 0) {
      if (errno == EAGAIN || errno == EACCES) return ERROR_PIPE_BUSY;
      return SetupError(errno);
    }
    if (LockStillAtPath(fd.get(), path)) {
      // The umask may have taken bits from a file just made; a client must be able to read it.
      if ((st.st_mode & 07777) != kLockMode) fchmod(fd.get(), kLockMode);
      (void)base::WritePid(fd.get());
      *lock = std::move(fd);
      return NO_ERROR;
    }
  }
  return ERROR_PIPE_BUSY;  // the lock file keeps being replaced: others are at work there
}

bool ServerLockHeld(const std::string& path) {
  base::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return fd && LockHeldOn(fd.get());
}

pid_t ServerLockPid(const std::string& path) {
  base::UniqueFd fd = OpenOwnLockFile(path);
  if (!fd || !LockHeldOn(fd.get())) return 0;
  return base::LockHolder(fd.get());
}

}  // namespace os2
