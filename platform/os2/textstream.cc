#include "textstream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "dosfile.h"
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

struct OpenMode {
  int flags;
  bool writes;    // held with writing by others denied
  bool truncate;  // emptied once locked
};

bool ParseMode(const char* mode, OpenMode* open) {
  if (mode == nullptr) return false;
  bool plus = std::strchr(mode, '+') != nullptr;
  int access = plus ? O_RDWR : O_WRONLY;
  switch (mode[0]) {
    case 'r': *open = {plus ? O_RDWR : O_RDONLY, plus, false}; return true;
    case 'w': *open = {access | O_CREAT, true, true}; return true;
    case 'a': *open = {access | O_CREAT | O_APPEND, true, false}; return true;
    default: return false;
  }
}

}  // namespace

FILE* OpenTextStream(const char* path, const char* mode, int* descriptor) {
  OpenMode open{};
  if (path == nullptr || !ParseMode(mode, &open)) {
    errno = EINVAL;
    return nullptr;
  }
  // Regular files only, never waiting, and no planted link followed: the file helper's rules.
  int fd = OpenRegularFile(path, open.flags, 0666);
  if (fd < 0) return nullptr;
  // Lock before emptying: a file another writer holds must not lose its lines to us.
  if ((open.writes && flock(fd, LOCK_EX | LOCK_NB) != 0) ||
      (open.truncate && ftruncate(fd, 0) != 0)) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }

  auto* cookie = new (std::nothrow) Cookie{fd};
  FILE* stream = cookie ? fopencookie(cookie, mode, {CookieRead, CookieWrite, CookieSeek, CookieClose})
                        : nullptr;
  if (stream == nullptr) {
    delete cookie;
    close(fd);
    errno = ENOMEM;
  } else if (descriptor != nullptr) {
    *descriptor = fd;
  }
  return stream;
}
