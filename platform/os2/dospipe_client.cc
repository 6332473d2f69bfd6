// A client's end of a pipe.
#include <unistd.h>

#include "dospipe.h"
#include "dospipe_end.h"
#include "dospipe_lock.h"
#include "dospipe_socket.h"

namespace os2 {

namespace {

constexpr ULONG kBufferSize = 4096;

}  // namespace

APIRET ClientEnd::Open(const PipePaths& paths, std::unique_ptr<ClientEnd>* end) {
  base::UniqueFd socket;
  APIRET rc = ConnectTo(paths.socket, &socket);
  // A socket nobody listens on is busy while its server lives (between two clients), and a
  // pipe that no longer exists once the lock is free (its server died).
  if (rc == ERROR_FILE_NOT_FOUND && ServerLockHeld(paths.lock)) rc = ERROR_PIPE_BUSY;
  if (rc != NO_ERROR) return rc;
  if (!PeerIsSameUser(socket.get())) return ERROR_ACCESS_DENIED;
  SizeBuffers(socket.get(), kBufferSize, kBufferSize);
  end->reset(new ClientEnd(std::move(socket)));
  return NO_ERROR;
}

APIRET ClientEnd::Read(void* buffer, ULONG size, ULONG* received) {
  return ReceiveSome(socket_.get(), buffer, size, received);
}

APIRET ClientEnd::Write(const void* buffer, ULONG size, ULONG* sent) {
  return SendSome(socket_.get(), buffer, size, sent);
}

WaitTarget ClientEnd::Waitable() const { return {socket_.get(), true, kBufferSize}; }

}  // namespace os2
