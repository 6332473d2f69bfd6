// pipedir.h - from a pipe's name to its socket and lock file, and the pipe directory's checks.
#pragma once

#include <string>

#include "os2def.h"

namespace os2 {

struct PipePaths {
  std::string socket;  // DIR/NAME
  std::string lock;    // DIR/NAME.lock, held by the server for the pipe's life
};

// The socket name of "\PIPE\NAME": NAME in upper case. ERROR_PATH_NOT_FOUND for anything else
// than the prefix and one plain component.
APIRET PipeComponent(PCSZ pipeName, std::string* component);

// The pipe directory, made with mode 0700 if missing, then checked: a directory of its own (no
// symbolic link), owned by this user, closed to group and others (ERROR_ACCESS_DENIED otherwise).
APIRET PipeDirectory(std::string* directory);

// Both of the above, and the paths' length checked against a socket address.
APIRET ResolvePipe(PCSZ pipeName, PipePaths* paths);

}  // namespace os2
