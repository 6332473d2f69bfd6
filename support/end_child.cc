// end_child.cc - ending a child for sure: SIGTERM, the grace, SIGKILL, the reap.
#include "end_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "wait_for.h"

namespace testutil {
namespace {

// A process of another's (a death test's server is its parent's child) is gone once it no longer
// exists or is a zombie waiting for its own parent's reap.
bool GoneElsewhere(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const char state = ProcessState(pid);
  return state == '?' || state == 'Z' || state == 'X';
}

// True once `pid` has ended; a child of ours is reaped here, its status put in *status.
bool Ended(pid_t pid, int* status) {
  const pid_t r = ::waitpid(pid, status, WNOHANG);
  if (r == pid) return true;
  if (r < 0 && errno == ECHILD) {
    *status = 0;
    return GoneElsewhere(pid);
  }
  return false;
}

void Signal(pid_t pid, const EndSteps& steps, int number) {
  ::kill(steps.signalled > 0 ? steps.signalled : pid, number);
  if (number == SIGKILL && steps.signalled > 0) ::kill(pid, SIGKILL);
}

// The pid a lock file holds (X writes it padded with blanks); -1 when there is none.
pid_t LockOwner(const std::filesystem::path& lock) {
  std::ifstream in(lock);
  long pid = -1;
  if (!(in >> pid) || pid <= 0) return -1;
  return static_cast<pid_t>(pid);
}

// The lock goes last: while it is there no new server takes the display, so none can have made
// the socket that is removed before it.
bool RemoveLeftBehind(pid_t pid, const LeftBehind& left) {
  if (left.lockFile.empty() || LockOwner(left.lockFile) != pid) return false;
  std::error_code ignored;
  for (const std::filesystem::path& file : left.files) std::filesystem::remove(file, ignored);
  std::filesystem::remove(left.lockFile, ignored);
  return true;
}

std::string Named(std::string_view name, pid_t pid) {
  return std::string(name) + " (pid " + std::to_string(pid) + ")";
}

}  // namespace

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

LeftBehind XServerFiles(int display, const std::filesystem::path& root) {
  const std::string n = std::to_string(display);
  return {root / (".X" + n + "-lock"), {root / ".X11-unix" / ("X" + n)}};
}

std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  if (!WaitFor([&] { return Ended(pid, &status); }, timeout)) return std::nullopt;
  return status;
}

Ending EndChild(pid_t pid, std::string_view name, const EndSteps& steps) {
  Ending ending;
  if (pid <= 0) return ending;
  Signal(pid, steps, SIGTERM);
  Signal(pid, steps, SIGCONT);  // a stopped child acts on nothing else
  std::optional<int> status = ReapWithin(pid, steps.grace);
  if (!status) {
    ending.killed = true;
    std::fprintf(stderr, "%s: still running %lld ms after SIGTERM; killed\n",
                 Named(name, pid).c_str(), static_cast<long long>(steps.grace.count()));
    Signal(pid, steps, SIGKILL);
    status = ReapWithin(pid, steps.reapDeadline);
  }
  if (!status) {
    std::fprintf(stderr, "%s: still there %lld ms after SIGKILL; given up\n",
                 Named(name, pid).c_str(), static_cast<long long>(steps.reapDeadline.count()));
    return ending;
  }
  ending.reaped = true;
  ending.status = *status;
  ending.removedFiles = RemoveLeftBehind(pid, steps.leftBehind);
  return ending;
}

Ending WaitOrEnd(pid_t pid, std::string_view name, std::string_view waitingFor,
                 std::chrono::milliseconds timeout, const EndSteps& steps) {
  if (std::optional<int> status = ReapWithin(pid, timeout)) {
    Ending ending;
    ending.byItself = ending.reaped = true;
    ending.status = *status;
    ending.removedFiles = RemoveLeftBehind(pid, steps.leftBehind);
    return ending;
  }
  std::fprintf(stderr, "%s: still running after %lld ms of waiting for %.*s; ending it\n",
               Named(name, pid).c_str(), static_cast<long long>(timeout.count()),
               static_cast<int>(waitingFor.size()), waitingFor.data());
  return EndChild(pid, name, steps);
}

}  // namespace testutil
