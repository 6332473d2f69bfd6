// textstream.h - the text-mode streams the logs are written through.
#pragma once

#include <cstdio>

// Opens `path` as a stdio stream in text mode: every "\n" written reaches the file as "\r\n".
// `mode` is "w", "w+", "a" or "a+" ("w" empties the file, "a" appends; "+" also reads, bytes as
// they lie). Writing by others is denied: the stream holds an exclusive advisory lock for its
// whole life, so a second open for writing, in this process or another, fails while it is held.
// Returns null, with errno set, when the file cannot be opened or is locked (EWOULDBLOCK).
FILE* OpenTextStream(const char* path, const char* mode);
