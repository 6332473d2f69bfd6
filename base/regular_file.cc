// Opening a regular file, and only that, under the rules of the directory it lies in.
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_id.h"
#include "unique_fd.h"

namespace {

std::string DirectoryOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

const char* NameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Someone besides this user may add, replace or remove its entries.
bool OthersMayChange(const struct stat& dir) {
  return (dir.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0 || dir.st_uid != geteuid();
}

// Fails with `err`.
int Refuse(int err) {
  errno = err;
  return -1;
}

// The directory of `path`, opened only to be looked at and to open names relative to it.
base::UniqueFd OpenDirectoryOf(const char* path, struct stat* st) {
  base::UniqueFd dir(open(DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir && fstat(dir.get(), st) != 0) dir.reset();
  return dir;
}

// What a name refers to, looked at without opening it: an O_PATH descriptor reads nothing from
// a FIFO or a device and wakes nobody at its other end.
struct Looked {
  base::UniqueFd at;
  struct stat st {};
};

bool LookAt(int dir, const char* name, int how, Looked* looked) {
  looked->at = base::UniqueFd(openat(dir, name, O_PATH | O_CLOEXEC | how));
  return looked->at && fstat(looked->at.get(), &looked->st) == 0;
}

// The directory a name is opened in, as far as the rules below need it.
struct Directory {
  int fd;
  bool shared;  // others may change it
  uid_t owner;
};

// Why the entry looked at may not be opened, or 0. Where others may change the directory, a
// link, a second name or another user's file may each have been left there for this user to
// write into or read from. As the kernel's protected_regular does, a file of the directory's
// owner is taken: that owner could replace it at will anyway.
int Refusal(const struct stat& st, const Directory& dir) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (dir.shared && st.st_nlink > 1) return EMLINK;
  if (dir.shared && st.st_uid != geteuid() && st.st_uid != dir.owner) return EACCES;
  return 0;
}

// Opens the very file `looked` holds, not whatever its name means by now.
int Reopen(int dir, const char* name, const Looked& looked, int flags) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", looked.at.get());
  int fd = open(self, flags);
  if (fd >= 0 || errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return fd;
  // No /proc: open the name again, without waiting, and take it only if it is the same file.
  base::UniqueFd again(openat(dir, name, flags | O_NONBLOCK));
  struct stat st {};
  if (!again || fstat(again.get(), &st) != 0) return -1;
  if (base::FileId::Of(st) != base::FileId::Of(looked.st)) return Refuse(EAGAIN);
  if (fcntl(again.get(), F_SETFL, fcntl(again.get(), F_GETFL) & ~O_NONBLOCK) != 0) return -1;
  return again.release();
}

// A name that does not exist yet, made here as a new regular file: nothing else is opened.
int Create(int dir, const char* name, int flags, mode_t mode) {
  return openat(dir, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

// A dangling link of the user's own, in a private directory, makes its target. Non-blocking, so
// that a FIFO made there meanwhile is not waited on; it is refused before it is used.
int CreateThroughLink(int dir, const char* name, int flags, mode_t mode) {
  base::UniqueFd fd(openat(dir, name, flags | O_NONBLOCK, mode));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) return -1;
  if (int err = Refusal(st, Directory{dir, false, geteuid()})) return Refuse(err);
  if (fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

int OpenIn(const Directory& in, const char* name, int flags, mode_t mode) {
  int dir = in.fd;
  constexpr int kTries = 8;  // a name that keeps coming and going between look and create
  for (int i = 0; i < kTries; ++i) {
    Looked looked;
    if (!LookAt(dir, name, O_NOFOLLOW, &looked)) {
      if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
      int fd = Create(dir, name, flags, mode);
      if (fd >= 0 || errno != EEXIST) return fd;
      continue;  // made by someone else meanwhile: look at it
    }
    if (S_ISLNK(looked.st.st_mode)) {
      if (in.shared) return Refuse(ELOOP);
      if (!LookAt(dir, name, 0, &looked)) {
        if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
        return CreateThroughLink(dir, name, flags, mode);
      }
    }
    if (int err = Refusal(looked.st, in)) return Refuse(err);
    int fd = Reopen(dir, name, looked, flags & ~(O_CREAT | O_EXCL));
    if (fd >= 0 || errno != EAGAIN) return fd;
  }
  return Refuse(EAGAIN);
}

// Where only this user may change the directory, no one else can put something in the name's
// place between a look and an open: a name that is a regular file when looked at (its link, not
// followed) is opened at once, without waiting, and kept if it is the file looked at. Anything
// else (a link, a missing name, a FIFO, a file that changed meanwhile) goes the careful way, which
// opens nothing before it knows what it opens. A tuning opens its log this way each time.
int OpenInPrivate(const Directory& in, const char* name, int flags, mode_t mode) {
  struct stat looked {};
  if (fstatat(in.fd, name, &looked, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT || (flags & O_CREAT) == 0) return -1;
    int fd = Create(in.fd, name, flags, mode);
    return fd >= 0 || errno != EEXIST ? fd : OpenIn(in, name, flags, mode);  // made meanwhile
  }
  if (!S_ISREG(looked.st_mode)) return OpenIn(in, name, flags, mode);
  const int how = (flags & ~(O_CREAT | O_EXCL)) | O_NOFOLLOW;
  base::UniqueFd fd(openat(in.fd, name, how | O_NONBLOCK));
  if (!fd) return errno == ENOENT || errno == ELOOP ? OpenIn(in, name, flags, mode) : -1;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return -1;
  if (base::FileId::Of(st) != base::FileId::Of(looked)) return OpenIn(in, name, flags, mode);
  // The status flags it was opened with, less O_NONBLOCK (F_SETFL takes no access mode).
  if (fcntl(fd.get(), F_SETFL, how) != 0) return -1;
  return fd.release();
}

// The directory a name is opened in: a bare name's is the working directory itself (AT_FDCWD),
// looked at without opening it (the process does not change its directory while it runs);
// `held` keeps any other open for the call.
bool DirectoryFor(const char* path, base::UniqueFd& held, Directory& in) {
  struct stat st {};
  if (std::strchr(path, '/') == nullptr) {
    if (fstatat(AT_FDCWD, ".", &st, 0) != 0) return false;
    in = Directory{AT_FDCWD, OthersMayChange(st), st.st_uid};
    return true;
  }
  held = OpenDirectoryOf(path, &st);
  if (!held) return false;
  in = Directory{held.get(), OthersMayChange(st), st.st_uid};
  return true;
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode) {
  if (path == nullptr || (flags & O_TRUNC) != 0) return Refuse(EINVAL);
  base::UniqueFd held;
  Directory in{};
  if (!DirectoryFor(path, held, in)) return -1;
  flags = (flags & ~O_NONBLOCK) | O_CLOEXEC | O_NOCTTY;
  return in.shared ? OpenIn(in, NameOf(path), flags, mode)
                   : OpenInPrivate(in, NameOf(path), flags, mode);
}
