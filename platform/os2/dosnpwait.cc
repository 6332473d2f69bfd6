// DosWaitNPipe and its lasting watch: a server listening at a pipe binds its socket anew, so the
// pipe directory is watched for the socket's name to be made.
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
#include "npipe_watch.h"
#include "pipe_place.h"
#include "unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// True when the events read name `socketName`; false when there were none left to read.
bool NamedIn(int watch, const std::string& socketName, bool* seen) {
  alignas(inotify_event) char buffer[4096];
  ssize_t n = read(watch, buffer, sizeof buffer);
  // An empty queue shows up here as a failed read, because the descriptor is non-blocking; that is
  // what ends the caller's draining loop.
  if (n <= 0) return false;
  for (char* at = buffer; at < buffer + n;) {
    auto* event = reinterpret_cast<inotify_event*>(at);
    // Events without a name have len 0. Otherwise name is null-terminated and may be padded with
    // more nulls, so the comparison stops at the first one.
    if (event->len > 0 && socketName == event->name) *seen = true;
    at += sizeof(inotify_event) + event->len;
  }
  return true;
}

}  // namespace

namespace os2 {

NPipeWatch::NPipeWatch(PCSZ name) {
  std::string path;
  if (rc_ = PipeSocketPath(name, &path); rc_ != NO_ERROR) return;
  std::filesystem::path socket(path);
  watch_ = base::UniqueFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!watch_) {
    rc_ = ERROR_TOO_MANY_OPEN_FILES;
    return;
  }
  if (inotify_add_watch(watch_.get(), socket.parent_path().c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    rc_ = errno == ENOSPC || errno == ENOMEM ? ERROR_TOO_MANY_OPEN_FILES : ERROR_PATH_NOT_FOUND;
    return;
  }
  socketName_ = socket.filename().string();
}

APIRET NPipeWatch::Wait(ULONG timeoutMs) {
  if (rc_ != NO_ERROR) return rc_;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int timeout = -1;
    if (timeoutMs != SEM_INDEFINITE_WAIT) timeout = base::MsUntil(deadline);
    pollfd p{watch_.get(), POLLIN, 0};
    int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno != EINTR) return ERROR_SEM_TIMEOUT;
    if (ready > 0) {
      bool seen = false;
      while (NamedIn(watch_.get(), socketName_, &seen)) {
      }
      if (seen) return NO_ERROR;
    }
    if (timeout == 0 || (ready == 0 && Clock::now() >= deadline)) return ERROR_SEM_TIMEOUT;
  }
}

}  // namespace os2

APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeout) {
  os2::NPipeWatch watch(pszName);
  return watch.Wait(ulTimeout);
}
