/*
 * Answers a path query by turning one stat result into a fixed 24-byte record, with sizes clipped
 * to 32 bits and mode bits mapped to attributes. If the entry is missing, a second stat, on its
 * parent, picks the not-found code; other failures go through ErrnoToRc. The caller's buffer is
 * written only on success.
 */
#include "dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "errno_code.h"

namespace {

ULONG Saturate(off_t value) {
  if (value < 0) return 0;
  // Compared at 64 bits, with negatives already gone: 5 GiB gives 4294967295, where a bare cast
  // would leave 1 GiB.
  if (static_cast<unsigned long long>(value) > std::numeric_limits<ULONG>::max())
    return std::numeric_limits<ULONG>::max();
  return static_cast<ULONG>(value);
}

ULONG Attributes(const struct stat& st) {
  ULONG attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= FILE_DIRECTORY;
  // Judged by mode bits alone: 0464 is not read-only, since the group may write.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= FILE_READONLY;
  return attr;
}

// A missing entry in a directory that exists is "file not found"; a missing directory on the
// way is "path not found".
APIRET NotFound(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // No parent needs testing: a bare name lies in the working directory, "/x" in the root.
  if (slash == nullptr || slash == path) return ERROR_FILE_NOT_FOUND;
  std::string parent(path, static_cast<size_t>(slash - path));
  struct stat st {};
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                               : ERROR_PATH_NOT_FOUND;
}

}  // namespace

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
