// child_exit.cc - a child's exit, seen the moment it happens.
#include "child_exit.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "end_child.h"

namespace bench {

std::optional<int> AwaitExit(pid_t pid, std::string_view name, std::chrono::milliseconds limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {  // a kernel without pidfds: the tests' own wait, a look every few ms
    const testutil::Ending end = testutil::WaitOrEnd(pid, name, "its exit", limit);
    return end.byItself ? std::optional<int>(end.status) : std::nullopt;
  }
  pollfd exited{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&exited, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  if (ready != 1) {
    const testutil::Ending end = testutil::WaitOrEnd(pid, name, "its exit", std::chrono::milliseconds(0));
    return end.byItself ? std::optional<int>(end.status) : std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace bench
