#include "host_volume.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lumitune.h"
#include "pipe_place.h"
#include "tuner_state.h"
#include "tuner_watch.h"
#include "unique_fd.h"

namespace fmremote {
namespace {

// The host that serves the pipe, and the pipe's socket; false with `error` when none does.
bool ServingHost(pid_t& pid, std::string& socket, std::string& error) {
  ULONG served = 0;
  if (PipeServerPid(lumitune::kPipeName, &served) != NO_ERROR ||
      PipeSocketPath(lumitune::kPipeName, &socket) != NO_ERROR) {
    error = "no vidora-host serves the pipe";
    return false;
  }
  pid = static_cast<pid_t>(served);
  return true;
}

std::string ControlPath(const std::string& socket, pid_t pid) {
  return socket + ".control." + std::to_string(pid);
}

// The reply's line, read within the wait; empty on a timeout or an early end.
std::string ReadLine(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kHostVolumeWait;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
    char chunk[256];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    line.append(chunk, static_cast<size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

// Connected to the control channel at `address`. The host makes it just after its modules serve
// the pipe, so a channel not there yet (or not yet listening) is looked for again within the
// wait; invalid with errno set otherwise.
base::UniqueFd ConnectControl(const sockaddr_un& address) {
  const auto deadline = std::chrono::steady_clock::now() + kHostVolumeWait;
  for (;;) {
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fd;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      return fd;
    const int err = errno;
    if ((err != ENOENT && err != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
      fd.reset();
      errno = err;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::optional<double> AskVolume(const std::string& path, const std::string& request,
                                std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    error = "the host's control channel's path is too long";
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  base::UniqueFd fd = ConnectControl(address);
  if (!fd) {
    error = std::string("cannot reach vidora-host's control channel: ") + std::strerror(errno);
    return std::nullopt;
  }
  // One short line into an empty socket: sent whole or not at all; a host gone meanwhile is an
  // error here, never a SIGPIPE.
  const std::string line = request + "\n";
  if (::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(line.size())) {
    error = std::string("cannot ask vidora-host: ") + std::strerror(errno);
    return std::nullopt;
  }
  const std::string reply = ReadLine(fd.get());
  double volume = 0;
  char rest = 0;
  if (std::sscanf(reply.c_str(), "volume %lf%c", &volume, &rest) == 1) return volume;
  error = reply.rfind("error ", 0) == 0 ? reply.substr(6)
          : reply.empty()               ? "vidora-host did not answer"
                                        : "vidora-host answered '" + reply + "'";
  return std::nullopt;
}

std::optional<double> HostVolume(std::string& error) {
  pid_t pid = 0;
  std::string socket;
  if (!ServingHost(pid, socket, error)) return std::nullopt;
  std::optional<TunerState> state = ReadTunerState(socket, pid);
  if (state && state->volume) return state->volume;
  error = "vidora-host publishes no volume: it runs no sound loop";
  return std::nullopt;
}

std::optional<double> SetHostVolume(double volume, std::string& error) {
  pid_t pid = 0;
  std::string socket;
  if (!ServingHost(pid, socket, error)) return std::nullopt;
  TunerWatch watch(socket, pid);  // before the set, so that its record's change is not missed
  char request[64];
  std::snprintf(request, sizeof request, "volume %.3f", volume);
  std::optional<double> set = AskVolume(ControlPath(socket, pid), request, error);
  if (!set) return std::nullopt;
  // Answered once the record says so too: a Get that follows reads what was set.
  std::optional<TunerState> last;
  AwaitRecord(watch, std::chrono::steady_clock::now() + kHostVolumeWait,
              [&](const TunerState& state) { return state.volume == set; }, &last);
  return set;
}

}  // namespace fmremote
