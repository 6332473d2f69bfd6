// dosfile.h - path information, as the kernel's DosQueryPathInfo gives it, and the one way the
// modules open a file of their working directory.
#pragma once

#include <sys/types.h>

#include "os2def.h"

inline constexpr ULONG FIL_STANDARD = 1;  // information level: a FILESTATUS3

// Attribute bits of FILESTATUS3::attrFile.
inline constexpr ULONG FILE_READONLY = 0x01;
inline constexpr ULONG FILE_HIDDEN = 0x02;
inline constexpr ULONG FILE_SYSTEM = 0x04;
inline constexpr ULONG FILE_DIRECTORY = 0x10;
inline constexpr ULONG FILE_ARCHIVED = 0x20;

struct FDATE {
  USHORT day : 5;      // 1..31
  USHORT month : 4;    // 1..12
  USHORT year : 7;     // years since 1980
};
struct FTIME {
  USHORT twosecs : 5;  // seconds / 2
  USHORT minutes : 6;
  USHORT hours : 5;
};

// DosQueryPathInfo fills the sizes and, of the attribute word, FILE_DIRECTORY and FILE_READONLY;
// the dates stay zero, as nothing here reads them.
struct FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;       // size in bytes, saturated at 4 GiB - 1
  ULONG cbFileAlloc;  // allocated size, saturated likewise
  ULONG attrFile;     // FILE_* bits
};
static_assert(sizeof(FILESTATUS3) == 24, "the record is 24 bytes");

// Follows symbolic links, as opening the path would. Codes: NO_ERROR; ERROR_FILE_NOT_FOUND (no
// such entry); ERROR_PATH_NOT_FOUND (a directory on the way is missing or not a directory, a
// symlink loop, an empty path); ERROR_ACCESS_DENIED; ERROR_FILENAME_EXCED_RANGE;
// ERROR_INVALID_LEVEL (not FIL_STANDARD); ERROR_BUFFER_OVERFLOW (cbInfoBuf under 24 bytes);
// ERROR_INVALID_PARAMETER (a null pointer).
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);

// Opens `path` with the open(2) access and creation `flags` (O_CREAT creates it with `mode`), as
// a regular file only, and never waits. The name is looked at before anything is opened (an
// O_PATH descriptor), and the file opened is the one looked at: a FIFO or a device of that name
// is never opened, so a writer blocked on a FIFO stays blocked (EINVAL), and a directory is
// refused (EISDIR). A missing name is created as a new file (O_EXCL), never through whatever
// appeared there meanwhile. The descriptor is close-on-exec and blocking.
// Where the file lies in a directory that others may change (group or other write bit, sticky
// bit, or a directory not owned by this user), a symbolic link in its place is refused (ELOOP),
// so is a file with a second name (EMLINK), and so is a file of another user's (EACCES) unless
// that user owns the directory too, as the kernel's protected_regular rules: each could have
// been left there for this user to write into or read from. In the user's own private
// directory all three are taken as they are.
// O_TRUNC is refused (EINVAL): empty the file once it is known to be one (ftruncate). Returns
// the descriptor, or -1 with errno set.
int OpenRegularFile(const char* path, int flags, mode_t mode);
