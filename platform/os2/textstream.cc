#include "textstream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "write_all.h"

namespace {

struct Cookie {
  int fd;
};

// Expands each LF into CR LF; returns the count of caller bytes consumed, 0 on error.
ssize_t CookieWrite(void* cookie, const char* buf, size_t size) {
  int fd = static_cast<Cookie*>(cookie)->fd;
  char out[2 * 1024];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof out) {
      if (!os2::WriteAll(fd, out, used)) return 0;
      used = 0;
    }
    if (buf[i] == '\n') out[used++] = '\r';
    out[used++] = buf[i];
  }
  if (!os2::WriteAll(fd, out, used)) return 0;
  return static_cast<ssize_t>(size);
}

ssize_t CookieRead(void* cookie, char* buf, size_t size) {
  ssize_t n;
  do n = read(static_cast<Cookie*>(cookie)->fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
  off64_t at = lseek64(static_cast<Cookie*>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int CookieClose(void* cookie) {
  auto* c = static_cast<Cookie*>(cookie);
  int rc = close(c->fd);  // releases the lock too
  delete c;
  return rc;
}

bool OpenFlags(const char* mode, int* flags, bool* truncate) {
  if (mode == nullptr) return false;
  bool plus = std::strchr(mode, '+') != nullptr;
  int access = plus ? O_RDWR : O_WRONLY;
  switch (mode[0]) {
    case 'w': *flags = access | O_CREAT; *truncate = true; return true;
    case 'a': *flags = access | O_CREAT | O_APPEND; *truncate = false; return true;
    default: return false;
  }
}

}  // namespace

FILE* OpenTextStream(const char* path, const char* mode) {
  int flags = 0;
  bool truncate = false;
  if (path == nullptr || !OpenFlags(mode, &flags, &truncate)) {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK keeps a FIFO of that name from hanging the open; it is harmless on a file.
  int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  // Lock before emptying: a file another writer holds must not lose its lines to us.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  auto* cookie = new (std::nothrow) Cookie{fd};
  FILE* stream = cookie ? fopencookie(cookie, mode, {CookieRead, CookieWrite, CookieSeek, CookieClose})
                        : nullptr;
  if (stream == nullptr) {
    delete cookie;
    close(fd);
    errno = ENOMEM;
  }
  return stream;
}
