// DosWaitNPipe: a server listening at a pipe binds its socket anew, so the pipe directory is
// watched for the socket's name to be made.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "deadline.h"
#include "dospipe.h"
#include "dossem.h"
#include "pipe_place.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// True when the events read name `socketName`; false when there were none left to read.
bool NamedIn(int watch, const std::string& socketName, bool* seen) {
  alignas(inotify_event) char buffer[4096];
  ssize_t n = read(watch, buffer, sizeof buffer);
  if (n <= 0) return false;
  for (char* at = buffer; at < buffer + n;) {
    auto* event = reinterpret_cast<inotify_event*>(at);
    if (event->len > 0 && socketName == event->name) *seen = true;
    at += sizeof(inotify_event) + event->len;
  }
  return true;
}

}  // namespace

APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeout) {
  std::string path;
  if (APIRET rc = PipeSocketPath(pszName, &path); rc != NO_ERROR) return rc;
  std::filesystem::path socket(path);
  base::UniqueFd watch(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch) return ERROR_TOO_MANY_OPEN_FILES;
  if (inotify_add_watch(watch.get(), socket.parent_path().c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0)
    return errno == ENOSPC || errno == ENOMEM ? ERROR_TOO_MANY_OPEN_FILES : ERROR_PATH_NOT_FOUND;
  std::string socketName = socket.filename().string();
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ulTimeout);
  for (;;) {
    int timeout = -1;
    if (ulTimeout != SEM_INDEFINITE_WAIT) timeout = base::MsUntil(deadline);
    pollfd p{watch.get(), POLLIN, 0};
    int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno != EINTR) return ERROR_SEM_TIMEOUT;
    if (ready > 0) {
      bool seen = false;
      while (NamedIn(watch.get(), socketName, &seen)) {
      }
      if (seen) return NO_ERROR;
    }
    if (timeout == 0 || (ready == 0 && Clock::now() >= deadline)) return ERROR_SEM_TIMEOUT;
  }
}
