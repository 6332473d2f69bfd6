// os2def.h - the kernel layer's types (os2types.h) and return codes, with the values OS/2 gives
// them.
// Every Dos* call of this layer returns one of the codes below; 0 is success.
#pragma once

#include "os2types.h"  // ULONG, LONG, BOOL, APIRET, HWND, HFILE ...

// The value that stands for no handle.
inline constexpr HFILE NULLHANDLE = 0;

// Return codes.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_INVALID_FUNCTION = 1;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_BROKEN_PIPE = 109;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_INVALID_LEVEL = 124;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_BAD_PIPE = 230;
inline constexpr APIRET ERROR_PIPE_BUSY = 231;
inline constexpr APIRET ERROR_NO_DATA = 232;
inline constexpr APIRET ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr APIRET ERROR_MORE_DATA = 234;
inline constexpr APIRET ERROR_INTERRUPT = 95;
inline constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 294;
inline constexpr APIRET ERROR_INVALID_THREADID = 309;
inline constexpr APIRET ERROR_SEM_TIMEOUT = 121;
inline constexpr APIRET ERROR_INVALID_NAME = 123;
inline constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
inline constexpr APIRET ERROR_TOO_MANY_HANDLES = 290;
inline constexpr APIRET ERROR_TOO_MANY_POSTS = 298;
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
inline constexpr APIRET ERROR_SEM_BUSY = 301;
inline constexpr APIRET ERROR_TIMEOUT = 640;
