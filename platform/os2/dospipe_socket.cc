// The socket calls under the pipes.
#include "dospipe_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace os2 {

namespace {

bool FillAddress(const std::string& path, sockaddr_un* address) {
  if (path.size() >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

constexpr mode_t kSocketMode = 0600;

// `bound` is what lstat found at `path`: gives it mode 0600 if the umask took bits from it.
bool HasSocketMode(const std::string& path, struct stat* bound) {
  if ((bound->st_mode & 07777) == kSocketMode) return true;
  if (chmod(path.c_str(), kSocketMode) != 0 || lstat(path.c_str(), bound) != 0) return false;
  if ((bound->st_mode & 07777) == kSocketMode) return true;
  errno = EPERM;  // changed by someone else since: not ours to use
  return false;
}

base::UniqueFd NewSocket() {
  return base::UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

}  // namespace

APIRET SetupError(int err) { return ErrnoToRc(err, ERROR_BAD_PIPE); }

APIRET ListenAt(const std::string& path, base::UniqueFd* listener, struct stat* bound) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return ERROR_FILENAME_EXCED_RANGE;
  base::UniqueFd fd = NewSocket();
  if (!fd) return SetupError(errno);
  // Only the lock holder calls this, so whatever file is there is its own, a dead server's or
  // one put in its place.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return SetupError(errno);
  // The bind gives the file the socket's own mode less the umask: asked for here, it is right
  // at once unless the umask takes bits from it, and only then is the file changed by path.
  (void)fchmod(fd.get(), kSocketMode);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return SetupError(errno);
  // The directory is this user's alone, so nobody else can have put another file there since
  // the bind.
  if (lstat(path.c_str(), bound) != 0 || !HasSocketMode(path, bound) || listen(fd.get(), 0) != 0) {
    int err = errno;
    unlink(path.c_str());
    return SetupError(err);
  }
  *listener = std::move(fd);
  return NO_ERROR;
}

base::UniqueFd AcceptWaiting(int listener) {
  for (;;) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return base::UniqueFd(fd);
  }
}

APIRET ConnectTo(const std::string& path, base::UniqueFd* socket) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return ERROR_FILENAME_EXCED_RANGE;
  base::UniqueFd fd = NewSocket();
  if (!fd) return SetupError(errno);
  int rc;
  do rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    switch (errno) {
      // A non-blocking connect to a full backlog: the one waiting place is taken.
      case EAGAIN: return ERROR_PIPE_BUSY;
      case ENOENT:
      case ECONNREFUSED:
      case ENOTSOCK: return ERROR_FILE_NOT_FOUND;
      default: return SetupError(errno);
    }
  }
  *socket = std::move(fd);
  return NO_ERROR;
}

bool PeerIsSameUser(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return false;
  return peer.uid == geteuid();
}

pid_t PeerPid(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return -1;
  return peer.pid;
}

void SizeBuffers(int socket, ULONG outgoing, ULONG incoming) {
  // Not critical: the kernel keeps its own minimum and doubles what it is given. But it charges
  // each write on a local socket its whole allocation, some 700 bytes for a 9-byte record, so
  // a send buffer of `outgoing` bytes would hold only a dozen records sent one by one. Asked
  // for enough to hold `outgoing` bytes of records (the kernel caps it at its maximum).
  constexpr ULONG kChargePerRecordByte = 128;
  if (outgoing > 0) {
    int size = static_cast<int>(std::min<ULONG>(outgoing, 1u << 20) * kChargePerRecordByte);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  if (incoming > 0) {
    int size = static_cast<int>(incoming);
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
}

bool PeerHungUp(int socket) {
  pollfd p{socket, POLLIN, 0};
  int rc;
  do rc = poll(&p, 1, 0);
  while (rc < 0 && errno == EINTR);
  return rc > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

APIRET ReceiveSome(int socket, void* buffer, ULONG size, ULONG* received) {
  *received = 0;
  if (size == 0) return NO_ERROR;
  ssize_t n;
  do n = recv(socket, buffer, size, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n > 0) {
    *received = static_cast<ULONG>(n);
    return NO_ERROR;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ERROR_NO_DATA;
  return ERROR_BROKEN_PIPE;  // end of stream, or a reset
}

APIRET SendSome(int socket, const void* buffer, ULONG size, ULONG* sent) {
  *sent = 0;
  if (size == 0) return NO_ERROR;
  ssize_t n;
  // MSG_NOSIGNAL: a peer that has gone costs a return code, never the process.
  do n = send(socket, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n >= 0) {
    *sent = static_cast<ULONG>(n);
    return NO_ERROR;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return NO_ERROR;  // full: nothing written
  return ERROR_BROKEN_PIPE;
}

}  // namespace os2
