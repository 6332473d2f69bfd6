// dospipe_lock.h - the server's lock file beside a pipe's socket.
//
// An open-file-description lock (fcntl F_OFD_SETLK) on NAME.lock: like flock it belongs to the
// descriptor, so it dies with the server process and two ends in one process still exclude each
// other; unlike flock it can be tested without being taken, so a client's test never makes a
// creator fail. The file holds the serving process's pid in decimal and a line feed, so that a
// client that finds the pipe busy can name who serves it (an OFD lock does not tell its owner).
#pragma once

#include <sys/types.h>

#include <string>

#include "unique_fd.h"
#include "os2def.h"

namespace os2 {

// Takes the lock for the life of `lock`, and writes this process's pid into the file (mode 0600
// whatever the umask). ERROR_PIPE_BUSY when another end holds it; ERROR_ACCESS_DENIED when the
// lock file is not this user's regular file.
APIRET TakeServerLock(const std::string& path, base::UniqueFd* lock);

// True while some end holds the lock of `path`.
bool ServerLockHeld(const std::string& path);

// True while `lock` (a descriptor TakeServerLock gave) is the file at `path`: nobody removed or
// replaced the lock file since.
bool LockStillAtPath(int lock, const std::string& path);

// The pid written in the lock file of `path` while its lock is held, when that process is seen
// to hold it (base/pid_file.h); 0 when it is not held, the file is not this user's regular file,
// or the holder cannot be known.
pid_t ServerLockPid(const std::string& path);

}  // namespace os2
