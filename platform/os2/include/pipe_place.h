// pipe_place.h - where a pipe lives and who serves it, in words for the user: what the
// layer's named pipes (dospipe.h) add to the Dos* calls, for messages and for tests.
#pragma once

#include <string>

#include "os2def.h"

// Where the pipe of a name lives: the socket path, after the directory checks (the directory is
// made if missing).
//   NO_ERROR, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE,
//   ERROR_INVALID_PARAMETER     as DosOpen gives them
APIRET PipeSocketPath(PCSZ pipeName, std::string* socketPath);

// Why the pipe directory cannot be used, in words, for a message to the user: *directory gets
// the directory that the environment chooses, *reason the reason (see os2::MakePipeDirectory in
// pipedir.h for the words), empty when it can be used. Makes the directory if it is missing, as
// the pipe calls do.
//   NO_ERROR                    the directory can be used
//   ERROR_ACCESS_DENIED         refused, or cannot be made for want of permission
//   ERROR_PATH_NOT_FOUND        cannot be made or looked at
//   ERROR_FILENAME_EXCED_RANGE  the path is too long to be made
//   ERROR_INVALID_PARAMETER     a null pointer
APIRET PipeDirectoryRefusal(std::string* directory, std::string* reason);

// Why the pipe of a name cannot be made, in words, for a message to the user: what
// PipeDirectoryRefusal finds, then what stands in the way of the pipe's own files. *place gets
// the directory, or the path at fault, *reason the reason; *reason is empty when nothing stands
// in the way. Makes the directory if it is missing, as the pipe calls do.
//   NO_ERROR                    nothing stands in the way (a name that is no pipe's is not
//                               looked at)
//   ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE
//                               the directory, as PipeDirectoryRefusal
//   ERROR_FILENAME_EXCED_RANGE  the directory's path is too long for the pipe's socket:
//                               "too long for a pipe's socket (NAME.lock in it takes N bytes,
//                               at most 107)"
//   ERROR_BAD_PIPE              a directory is at the socket's path (*place), which a listen
//                               never replaces: "a directory is in its place"
//   ERROR_INVALID_PARAMETER     a null pointer
APIRET PipeRefusal(PCSZ pipeName, std::string* place, std::string* reason);

// The process that serves the pipe of a name, from the pid its server keeps in the lock file.
//   NO_ERROR                    *pid is the serving process's id (as this process's pid
//                               namespace sees it)
//   ERROR_FILE_NOT_FOUND        nobody serves the pipe, or its server did not say
//   ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE,
//   ERROR_INVALID_PARAMETER     as DosOpen gives them
APIRET PipeServerPid(PCSZ pipeName, ULONG* pid);

// The process holding the client's end of the connection its server has on the pipe of a name,
// as the kernel pairs the two sockets; only a process this user may look into is found.
//   NO_ERROR                    *pid is that process's id
//   ERROR_FILE_NOT_FOUND        it cannot be known: nobody is seen to serve the pipe, its server
//                               has no client, or the client's end is closed or out of sight
//   others                      as PipeServerPid
APIRET PipeClientPid(PCSZ pipeName, ULONG* pid);
// The process at the other end of a connected pipe end: the one that opened the connection or
// accepted it (the kernel's SO_PEERCRED), as this process's pid namespace sees it.
//   NO_ERROR                    *pid is the peer's process id
//   ERROR_PIPE_NOT_CONNECTED    a server end without a client
//   ERROR_INVALID_HANDLE        no such handle
//   ERROR_INVALID_PARAMETER     a null pointer
APIRET PipePeerPid(HPIPE hpipe, ULONG* pid);

namespace os2 {

// The directory the environment chooses: $VARIABLE, else $XDG_RUNTIME_DIR/FOLDER, else
// /tmp/FOLDER-<euid> (relative paths are ignored), without a trailing '/'; neither made nor
// judged. The application names VARIABLE and FOLDER (pipe_home.h).
std::string ChosenPipeDirectory();

}  // namespace os2
