/*
 * Answers one-line requests over a Unix stream socket. Listen binds the path, Attach hands the
 * listening descriptor to the event loop, and from then on Accept admits peers and OnPeer gathers
 * bytes until a line can be answered. While the loop runs, stored peers leave through Drop, which
 * ends the watch and closes the descriptor together. The loop must outlive an attached object,
 * because the destructor still calls it.
 */
#include "control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console.h"
#include "pipe_place.h"

namespace vhost {

std::unique_ptr<ControlSocket> ControlSocket::ForPipe(const char* pipeName, std::string& error) {
  std::string socket;
  if (PipeSocketPath(pipeName, &socket) != NO_ERROR) {
    std::string directory, reason;
    PipeDirectoryRefusal(&directory, &reason);
    error = "no control channel: the pipe directory " + directory + " is " +
            (reason.empty() ? "unusable" : reason);
    return nullptr;
  }
  // With pid 1234 the name ends in ".control.1234", so several hosts on one pipe name each have
  // their own channel.
  return Listen(socket + ".control." + std::to_string(::getpid()), error);
}

std::unique_ptr<ControlSocket> ControlSocket::Listen(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL is copied too, so a path exactly as long as sun_path is already refused.
  if (path.size() >= sizeof address.sun_path) {
    error = "no control channel: " + path + " is too long for a socket";
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Our own pid's name: what is there is a dead host's of the same pid, never a live one's.
  ::unlink(path.c_str());
  // Mode 0600 from the start: the bind creates the name under the process's umask.
  const mode_t old = ::umask(0177);
  const bool bound =
      fd && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old);
  if (!bound || ::listen(fd.get(), static_cast<int>(kMostPeers)) != 0) {
    error = "no control channel at " + path + ": " + std::strerror(errno);
    if (bound) ::unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<ControlSocket>(new ControlSocket(path, std::move(fd)));
}

ControlSocket::~ControlSocket() {
  if (loop_) {
    for (const Peer& peer : peers_) loop_->Unwatch(peer.fd.get());
    loop_->Unwatch(fd_.get());
  }
  ::unlink(path_.c_str());
}

void ControlSocket::Attach(EventLoop& loop, Answer answer) {
  loop_ = &loop;
  answer_ = std::move(answer);
  // Connections made between Listen and this call wait in the kernel's backlog.
  loop.Watch(fd_.get(), [this] { Accept(); });
}

void ControlSocket::Accept() {
  base::UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!peer) return;
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
      cred.uid != ::geteuid())
    return;  // not this user's: closed unanswered
  // Comes after the uid check, so another user's connection cannot push out a waiting peer.
  if (peers_.size() >= kMostPeers) Drop(peers_.front().fd.get());
  // Taken before the move empties peer. The callback keeps the number rather than a pointer, which
  // would go stale when peers_ grows or shrinks.
  const int fd = peer.get();
  peers_.push_back({std::move(peer), {}});
  loop_->Watch(fd, [this, fd] { OnPeer(fd); });
}

void ControlSocket::OnPeer(int fd) {
  auto it = std::find_if(peers_.begin(), peers_.end(), [fd](const Peer& p) { return p.fd.get() == fd; });
  if (it == peers_.end()) return;
  char chunk[kLongestLine];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // End of stream before a line feed, or a read error, closes the peer without a reply.
  if (n <= 0) return Drop(fd);
  it->line.append(chunk, static_cast<size_t>(n));
  size_t end = it->line.find('\n');
  if (end == std::string::npos && it->line.size() < kLongestLine) return;
  std::string reply = end == std::string::npos ? "error request too long"
                                               : answer_(it->line.substr(0, end));
  // A small reply into an empty socket buffer; a peer gone meanwhile costs it, never a SIGPIPE.
  reply += '\n';
  [[maybe_unused]] ssize_t sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  Drop(fd);
}

void ControlSocket::Drop(int fd) {
  // Unwatch comes before the close: a closed descriptor's number can be reused by the next
  // connection.
  loop_->Unwatch(fd);
  std::erase_if(peers_, [fd](const Peer& p) { return p.fd.get() == fd; });
}

}  // namespace vhost
