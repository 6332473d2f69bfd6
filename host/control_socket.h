// control_socket.h - the host's control channel beside the pipe: `<socket>.control.<pid>`, a
// Unix stream socket, mode 0600, in the user's private pipe directory, on which a program of the
// same user asks for or sets what the host has beside the tuner (the sound loop's volume).
//
// One request a connection, one line each way (sound_control.h says which). A peer of another
// uid (SO_PEERCRED) is closed unanswered; a request longer than a line's bound is refused. The
// socket is served on the main loop's thread; at most kMostPeers connections wait at once, the
// oldest closed to make room. The socket goes when this object does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "event_loop.h"
#include "unique_fd.h"

namespace vhost {

class ControlSocket {
 public:
  using Answer = std::function<std::string(const std::string& request)>;  // line in, line out
  static constexpr size_t kMostPeers = 16;
  static constexpr size_t kLongestLine = 256;

  // This process's channel beside the socket of `pipeName`; null, with `error`, when it cannot
  // be made.
  static std::unique_ptr<ControlSocket> ForPipe(const char* pipeName, std::string& error);
  // Listens at `path` (its directory must exist); null with `error` on failure.
  static std::unique_ptr<ControlSocket> Listen(const std::string& path, std::string& error);
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;
  ~ControlSocket();

  const std::string& Path() const { return path_; }
  // Serves the channel from `loop`, each request answered by `answer`.
  void Attach(EventLoop& loop, Answer answer);

 private:
  struct Peer {
    base::UniqueFd fd;
    std::string line;
  };
  ControlSocket(std::string path, base::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  void Accept();
  void OnPeer(int fd);
  void Drop(int fd);

  const std::string path_;
  base::UniqueFd fd_;
  EventLoop* loop_ = nullptr;
  Answer answer_;
  std::vector<Peer> peers_;  // oldest first
};

}  // namespace vhost
