// The server's lock file.
#include "dospipe_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dospipe_socket.h"

namespace os2 {

namespace {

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
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A server that closes its pipe unlinks the lock file while holding it; whoever opened that file
// just before then may win a lock on a file no longer at the path. Such a lock guards nothing.
bool StillAtPath(int fd, const std::string& path) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

}  // namespace

APIRET TakeServerLock(const std::string& path, UniqueFd* lock) {
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) return errno == ELOOP ? ERROR_ACCESS_DENIED : SetupError(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
      return ERROR_ACCESS_DENIED;
    struct flock range = WholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_OFD_SETLK, &range) != 0) {
      if (errno == EAGAIN || errno == EACCES) return ERROR_PIPE_BUSY;
      return SetupError(errno);
    }
    if (StillAtPath(fd.get(), path)) {
      *lock = std::move(fd);
      return NO_ERROR;
    }
  }
  return ERROR_PIPE_BUSY;  // the lock file keeps being replaced: others are at work there
}

bool ServerLockHeld(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return false;
  struct flock range = WholeFile(F_WRLCK);
  if (fcntl(fd.get(), F_OFD_GETLK, &range) != 0) return false;
  return range.l_type != F_UNLCK;
}

}  // namespace os2
