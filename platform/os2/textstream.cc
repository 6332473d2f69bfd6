#include "textstream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "regular_file.h"
#include "write_all.h"

namespace {

// A stream opened to empty its file does so with its first write, read, seek or its close,
// whichever comes first: a write cuts the file at the end of what it wrote. Cutting a file to
// nothing before writing it again makes some file systems (ext4's replace-by-truncate rule) write
// it out to the disk when it is closed, milliseconds at each start; cut after the write, the
// file ends up with the same bytes and stays in the page cache like any other.
struct Cookie {
  int fd;
  bool emptyPending = false;
  bool appends = false;
};

// Cuts the file at the offset its descriptor has reached: what the stream wrote stays.
void EmptyBeyondWritten(Cookie* c) {
  if (!c->emptyPending) return;
  c->emptyPending = false;
  off_t at = lseek(c->fd, 0, SEEK_CUR);
  if (at >= 0) (void)ftruncate(c->fd, at);
}

// Expands each LF into CR LF; returns the count of caller bytes consumed, 0 on error. `reached`
// grows by the bytes that reached the file.
ssize_t WriteExpanded(int fd, const char* buf, size_t size, size_t* reached) {
  char out[2 * 1024];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof out) {
      if (!base::WriteAll(fd, out, used, reached)) return 0;
      used = 0;
    }
    if (buf[i] == '\n') out[used++] = '\r';
    out[used++] = buf[i];
  }
  if (!base::WriteAll(fd, out, used, reached)) return 0;
  return static_cast<ssize_t>(size);
}

// Takes back the `reached` bytes of a write that stopped short: they end where the descriptor
// now is, an appending one's too (the lock keeps the other hosts' lines out of them).
void CutBack(const Cookie* c, size_t reached) {
  if (reached == 0) return;
  off_t end = lseek(c->fd, 0, SEEK_CUR);
  if (end < 0 || static_cast<size_t>(end) < reached) return;
  off_t before = end - static_cast<off_t>(reached);
  if (ftruncate(c->fd, before) == 0 && !c->appends) lseek(c->fd, before, SEEK_SET);
}

// What the stream hands over is whole lines (the logs flush at the end of a line): a write that
// stops short (the disk full, a size limit) is cut back to where it began, so that no line
// reaches the file in part, and the next write does not start in the middle of one.
ssize_t CookieWrite(void* cookie, const char* buf, size_t size) {
  auto* c = static_cast<Cookie*>(cookie);
  size_t reached = 0;
  ssize_t written = WriteExpanded(c->fd, buf, size, &reached);
  if (written == 0 && size != 0) {
    int err = errno;
    CutBack(c, reached);
    errno = err;
    return -1;
  }
  EmptyBeyondWritten(c);
  return written;
}

ssize_t CookieRead(void* cookie, char* buf, size_t size) {
  EmptyBeyondWritten(static_cast<Cookie*>(cookie));
  ssize_t n;
  do n = read(static_cast<Cookie*>(cookie)->fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
  EmptyBeyondWritten(static_cast<Cookie*>(cookie));
  off64_t at = lseek64(static_cast<Cookie*>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int CookieClose(void* cookie) {
  auto* c = static_cast<Cookie*>(cookie);
  EmptyBeyondWritten(c);
  // Released before the close: a copy of the descriptor that a forked child still holds would
  // otherwise keep the lock, and the next open of the file would be refused.
  (void)flock(c->fd, LOCK_UN);
  int rc = close(c->fd);
  delete c;
  return rc;
}

struct OpenMode {
  int flags;
  bool writes;    // held with writing by others denied
  bool truncate;  // emptied once locked, by the stream's first use (Cookie)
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
  // Locked before it is emptied: a file another writer holds must not lose its lines to us.
  if (open.writes && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }

  auto* cookie = new (std::nothrow) Cookie{fd, open.truncate, (open.flags & O_APPEND) != 0};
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
