// forked_child.h - a piece of a test run in a forked child, for what needs a process of its own
// (another user, a process that dies holding a pipe), and a signal between the two processes.
// Both wait with a deadline: a child that hangs is ended (end_child.h) and fails the test with a
// message, never hangs it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "end_child.h"

namespace testutil {

class ForkedChild {
 public:
  static constexpr int kHung = -1;  // Wait()'s result for a child ended at the deadline

  // Runs `body` in a child, which exits with what it returns (what the test's streams hold is
  // written out first, not twice). `name` says which child it was if it has to be ended.
  template <typename Body>
  explicit ForkedChild(Body body, std::string name = "the test's forked child")
      : name_(std::move(name)) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body());
  }
  ~ForkedChild() {
    if (pid_ > 0 && !waited_) EndChild(pid_, name_);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  void Signal(int number) const { ::kill(pid_, number); }
  pid_t Pid() const { return pid_; }

  // Its exit code, 128 + the signal that ended it, or kHung once ended at the deadline.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const Ending ending = WaitOrEnd(pid_, name_, "its exit", timeout);
    waited_ = true;
    if (!ending.byItself) return kHung;
    const int status = ending.status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// A one-way signal between processes: a byte through a pipe(2).
class CrossSignal {
 public:
  CrossSignal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~CrossSignal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  CrossSignal(const CrossSignal&) = delete;
  CrossSignal& operator=(const CrossSignal&) = delete;

  bool Post() { return ::write(fds_[1], "!", 1) == 1; }
  // False when nothing came within the timeout.
  bool Await(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    pollfd ready{fds_[0], POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return false;
    char c;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

}  // namespace testutil
