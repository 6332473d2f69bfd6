// thread_cpu.cc - a thread's CPU time from /proc, and the reference threads.
#include "thread_cpu.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

std::string TaskFile(pid_t tid, const char* name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// The first number in schedstat is the time spent on a CPU. A missing or unreadable file gives -1,
// which sends ThreadCpuSeconds on to FromStat.
double FromSchedstat(pid_t tid) {
  std::ifstream in(TaskFile(tid, "schedstat"));
  unsigned long long nanoseconds = 0;
  if (!(in >> nanoseconds)) return -1.0;
  return static_cast<double>(nanoseconds) / 1e9;
}

// The last closing parenthesis is sought because a command name may itself hold spaces and
// parentheses. With utime 150, stime 50 and 100 ticks a second, the result is 2.0.
double FromStat(pid_t tid) {
  std::ifstream in(TaskFile(tid, "stat"));
  std::string text;
  if (!std::getline(in, text)) return -1.0;
  // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

std::set<pid_t> ThreadIds() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return ids;
}

double ThreadCpuSeconds(pid_t tid) {
  double seconds = FromSchedstat(tid);
  return seconds >= 0.0 ? seconds : FromStat(tid);
}

ReferenceCycler::ReferenceCycler(CycleWait wait, const std::string& log) : wait_(wait) {
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_);
  log_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  quiet_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, since Run uses the descriptors opened above. The constructor then yields until
  // Run has stored its id, so tid() is nonzero for callers.
  thread_ = std::thread([this] { Run(); });
  while (tid_ == 0) std::this_thread::yield();
}

ReferenceCycler::~ReferenceCycler() {
  {
    // Setting the flag under the mutex keeps the notification from falling between Wait's check of
    // stop_ and its sleep, where it would be lost.
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();  // a bare sleep ends within its second
  // Closed only after the join, because the thread uses them until it ends.
  for (int fd : {socket_[0], socket_[1], log_, quiet_})
    if (fd >= 0) ::close(fd);
}

void ReferenceCycler::Drain() {
  char buffer[1024];
  while (::recv(socket_[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

void ReferenceCycler::Run() {
  tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
  static const char kLine[] = "\x8F\xAE\xE1\xAB\xA0\xAD\xAE: 9\r\n";  // the link log's line
  const char presence[9] = {};
  char buffer[1024];
  while (!stop_) {
    ssize_t got = ::recv(socket_[0], buffer, sizeof buffer, MSG_DONTWAIT);
    // Without MSG_DONTWAIT, a peer that is never drained would fill the socket and block the cycle
    // here.
    ssize_t sent = ::send(socket_[0], presence, sizeof presence, MSG_DONTWAIT | MSG_NOSIGNAL);
    ssize_t wrote = ::write(log_, kLine, sizeof kLine - 1);
    (void)got, (void)sent, (void)wrote;
    Wait();
  }
}

void ReferenceCycler::Wait() {
  if (wait_ == CycleWait::Poll) {
    pollfd fds[2] = {{quiet_, POLLIN, 0}, {socket_[0], POLLIN | POLLRDHUP, 0}};
    ::poll(fds, 2, 1000);
    return;
  }
  if (wait_ == CycleWait::Nanosleep) {
    timespec second{1, 0};
    // nanosleep writes the time left back into `second`, so a signal after 0.4 s leaves 0.6 s to
    // sleep, not a whole new second.
    while (::nanosleep(&second, &second) != 0 && errno == EINTR) {
    }
    return;
  }
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate ends the wait at once if stop_ is already set, and resumes it after a spurious
  // wakeup.
  wake_.wait_for(hold, std::chrono::seconds(1), [this] { return stop_.load(); });
}

}  // namespace bench
