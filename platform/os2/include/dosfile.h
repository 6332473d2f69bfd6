// dosfile.h - path information, as the kernel's DosQueryPathInfo gives it.
#pragma once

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
