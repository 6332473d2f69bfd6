// dospipe_peer.h - who holds the other end of a server's connection: the kernel pairs the two
// sockets (sock_diag), and /proc tells which process holds the one it pairs the server's with.
#pragma once

#include <sys/types.h>

#include <string>

namespace os2 {

// The process holding the client's end of the connection that process `server` has on the pipe
// whose socket is at `socketPath`; 0 when that cannot be seen (no such connection, the client's
// end closed already, or held by a process this user may not look into).
pid_t ServerPeerPid(pid_t server, const std::string& socketPath);

}  // namespace os2
