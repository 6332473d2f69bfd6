// textstream.h - the text-mode streams the logs are written through.
#pragma once

#include <cstdio>

// Opens `path` as a stdio stream in text mode: every "\n" written reaches the file as "\r\n".
// `mode` is "r", "w", "w+", "a" or "a+" ("r" reads, "w" empties the file, "a" appends; "+" also
// reads; what is read comes as the bytes lie). "w" empties the file by the stream's first write,
// read, seek or its close: after a write the file holds what was written and nothing of before.
// A writing stream denies writing by others: it holds an exclusive advisory lock for its whole
// life, so a second open for writing, in this process or another, fails while it is held. "r" takes no lock.
// Only a regular file is opened, and never through a link that others may have planted
// (OpenRegularFile, base/regular_file.h); a FIFO or a device of that name is refused at once.
// The lock belongs to the open file, and is released when the stream is closed, for every copy
// of its descriptor: a child forked while the stream was open keeps no lock past its close. The
// descriptor is closed on exec.
// Returns null, with errno set, when the file cannot be opened or is locked (EWOULDBLOCK).
// `descriptor`, when given, gets the stream's descriptor (the stream owns it), to look at the
// file or empty it.
FILE* OpenTextStream(const char* path, const char* mode, int* descriptor = nullptr);
