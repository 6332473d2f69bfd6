// dospipe_lock.h - the server's lock file beside a pipe's socket.
//
// An open-file-description lock (fcntl F_OFD_SETLK) on NAME.lock: like flock it belongs to the
// descriptor, so it dies with the server process and two ends in one process still exclude each
// other; unlike flock it can be tested without being taken, so a client's test never makes a
// creator fail.
#pragma once

#include <string>

#include "unique_fd.h"
#include "os2def.h"

namespace os2 {

// Takes the lock for the life of `lock`. ERROR_PIPE_BUSY when another end holds it;
// ERROR_ACCESS_DENIED when the lock file is not this user's regular file.
APIRET TakeServerLock(const std::string& path, UniqueFd* lock);

// True while some end holds the lock of `path`.
bool ServerLockHeld(const std::string& path);

}  // namespace os2
