// pid_file.h - a lock file that names its holder: the holder writes its pid into the file it
// holds locked, and a reader names that pid only when it can see the process hold the lock.
//
// The text alone proves nothing: anyone who can write the file can put any figure there, and a
// holder that died leaves its pid behind for the next process that may get it. The kernel tells
// a lock's holder apart from other openers of the file: /proc/PID/fdinfo lists the locks of each
// open file description.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace base {

// Writes this process's pid and a line feed at the start of `fd`'s file, over what was there,
// and cuts off what an older, longer pid left after it. False when it could not be written.
bool WritePid(int fd);

// The pid at the start of `fd`'s file, a positive decimal figure ended by a line feed; 0 when
// the text is anything else.
pid_t ReadPid(int fd);

// True when process `pid` has the file `file` (as fstat gives it) open with a lock held on that
// open file: as far as this user may look, it is a holder of the lock.
bool HoldsLockOn(pid_t pid, const struct stat& file);

// The pid written in `fd`'s file, when that process is seen to hold a lock on it; else 0: the
// holder cannot be known.
pid_t LockHolder(int fd);

}  // namespace base
