// dospipe_socket.h - the Unix-domain socket calls under the pipes, with their errors as OS/2
// return codes. Every socket is non-blocking and close-on-exec.
#pragma once

#include <sys/stat.h>

#include <string>

#include "errno_code.h"
#include "os2def.h"
#include "unique_fd.h"

namespace os2 {

// Binds a fresh socket at `path` (replacing whatever file is there), gives it mode 0600 whatever
// the umask and listens with a backlog of one. `bound` gets what the bind made at the path.
APIRET ListenAt(const std::string& path, base::UniqueFd* listener, struct stat* bound);

// Takes the connection waiting on `listener`, if any: an invalid descriptor when none is.
base::UniqueFd AcceptWaiting(int listener);

// Connects to the socket at `path`. ERROR_PIPE_BUSY when its one place in the backlog is taken;
// a missing or dead socket gives ERROR_FILE_NOT_FOUND (the caller tells dead from busy).
APIRET ConnectTo(const std::string& path, base::UniqueFd* socket);

// True when the socket's other end runs as this process's (effective) user.
bool PeerIsSameUser(int socket);
// The connected peer's process id, or -1.
pid_t PeerPid(int socket);

// Asks the kernel for buffers that hold these many bytes, even written record by record; it may
// round them.
void SizeBuffers(int socket, ULONG outgoing, ULONG incoming);

// True when the other end has closed (whatever it sent may still be waiting to be read).
bool PeerHungUp(int socket);

// Non-blocking transfers. Receive: NO_ERROR with at least one byte, ERROR_NO_DATA, or
// ERROR_BROKEN_PIPE when the other end has gone. Send: NO_ERROR (0 bytes while the socket is
// full) or ERROR_BROKEN_PIPE. No SIGPIPE.
APIRET ReceiveSome(int socket, void* buffer, ULONG size, ULONG* received);
APIRET SendSome(int socket, const void* buffer, ULONG size, ULONG* sent);

// An errno of socket set-up as a return code: ErrnoToRc with ERROR_BAD_PIPE for the rest.
APIRET SetupError(int err);

}  // namespace os2
