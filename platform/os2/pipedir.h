// pipedir.h - from a pipe's name to its socket and lock file, and the pipe directory's checks.
#pragma once

#include <string>

#include "os2def.h"
#include "pipe_place.h"

namespace os2 {

struct PipePaths {
  std::string directory;  // DIR, the pipe directory as chosen when the pipe was named
  std::string socket;     // DIR/NAME
  std::string lock;       // DIR/NAME.lock, held by the server for the pipe's life
};

// The socket name of "\PIPE\NAME": NAME in upper case. ERROR_PATH_NOT_FOUND for anything else
// than the prefix and one plain component.
APIRET PipeComponent(PCSZ pipeName, std::string* component);

// ChosenPipeDirectory: pipe_place.h.

// The one judge of a pipe directory. Makes `directory` if it is missing, with mode 0700 whatever
// the umask, then checks what is there: a directory of its own (no symbolic link), owned by
// this user, open to its owner and closed to group and others. A directory it did not make is
// never changed. Codes: NO_ERROR; ERROR_ACCESS_DENIED (refused); ERROR_PATH_NOT_FOUND or
// ERROR_FILENAME_EXCED_RANGE or ERROR_ACCESS_DENIED when it cannot be made. Unless NO_ERROR,
// `reason` (when given) gets the reason in words: "a symbolic link", "not a directory", "owned by
// uid 1002", "open to group (mode 0750)", "open to others (mode 0705)", "open to group and
// others (mode 0777)", "closed to its owner (mode 0500)", "cannot be made: <error>", "cannot be
// looked at: <error>".
APIRET MakePipeDirectory(const std::string& directory, std::string* reason = nullptr);

// The chosen directory, made and judged as above.
APIRET PipeDirectory(std::string* directory, std::string* reason = nullptr);

// The name's component and the chosen directory, made and judged, and the paths' length checked
// against a socket address.
APIRET ResolvePipe(PCSZ pipeName, PipePaths* paths);

}  // namespace os2
