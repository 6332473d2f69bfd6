#include "dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "errno_code.h"

namespace {

ULONG Saturate(off_t value) {
  if (value < 0) return 0;
  if (static_cast<unsigned long long>(value) > std::numeric_limits<ULONG>::max())
    return std::numeric_limits<ULONG>::max();
  return static_cast<ULONG>(value);
}

ULONG Attributes(const struct stat& st) {
  ULONG attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= FILE_DIRECTORY;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= FILE_READONLY;
  return attr;
}

// A missing entry in a directory that exists is "file not found"; a missing directory on the
// way is "path not found".
APIRET NotFound(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) return ERROR_FILE_NOT_FOUND;
  std::string parent(path, static_cast<size_t>(slash - path));
  struct stat st {};
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                               : ERROR_PATH_NOT_FOUND;
}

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

// Closes `fd` and fails with `err`.
int Refuse(int fd, int err) {
  if (fd >= 0) close(fd);
  errno = err;
  return -1;
}

// The directory of `path`, opened only to be looked at and to open names relative to it.
int OpenDirectoryOf(const char* path, struct stat* st) {
  int dir = open(DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0 && fstat(dir, st) != 0) return Refuse(dir, errno);
  return dir;
}

// `path` names a symbolic link: follow it only where no one else can have put it.
int OpenThroughLink(const char* path, int flags, mode_t mode) {
  struct stat st {};
  int dir = OpenDirectoryOf(path, &st);
  if (dir < 0) return -1;
  if (OthersMayChange(st)) return Refuse(dir, ELOOP);
  int fd = openat(dir, NameOf(path), flags, mode);
  int err = errno;
  close(dir);
  errno = err;
  return fd;
}

// A second name of the file is as suspect as a link where others may have made it.
bool MayHaveSecondName(const char* path) {
  struct stat st {};
  int dir = OpenDirectoryOf(path, &st);
  if (dir < 0) return false;
  close(dir);
  return !OthersMayChange(st);
}

}  // namespace

int OpenRegularFile(const char* path, int flags, mode_t mode) {
  if (path == nullptr || (flags & O_TRUNC) != 0) return Refuse(-1, EINVAL);
  // Non-blocking so that a FIFO's open does not wait for its other end; it is not kept.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path, flags | O_NOFOLLOW, mode);
  if (fd < 0 && errno == ELOOP) fd = OpenThroughLink(path, flags, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) return Refuse(fd, errno);
  if (!S_ISREG(st.st_mode)) return Refuse(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (st.st_nlink > 1 && !MayHaveSecondName(path)) return Refuse(fd, EMLINK);
  int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return Refuse(fd, errno);
  return fd;
}

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  if (pszPathName == nullptr || pInfoBuf == nullptr) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  if (pszPathName[0] == '\0') return ERROR_PATH_NOT_FOUND;

  struct stat st {};
  if (stat(pszPathName, &st) != 0)
    return errno == ENOENT ? NotFound(pszPathName) : os2::ErrnoToRc(errno, ERROR_PATH_NOT_FOUND);

  FILESTATUS3 info{};
  info.cbFile = Saturate(st.st_size);
  info.cbFileAlloc = Saturate(static_cast<off_t>(st.st_blocks) * 512);
  info.attrFile = Attributes(st);
  std::memcpy(pInfoBuf, &info, sizeof info);
  return NO_ERROR;
}
