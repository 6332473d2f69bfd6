// stdout_tap.h - the process's standard output while a module runs in it, taken through a pipe
// as it is written. Lines named as held are counted and kept back (the module's lines, which
// would drown a long run's report); the rest pass through to the real standard output, the test
// framework's reports among them. With the text kept, Text() and Count() see all of it.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

// The FM module's own lines on standard output: one for each read that took bytes, one for each
// on-line record.
inline const std::string kReadLine = ">\n";
inline const std::string kOnLineLine = "PIPE: Lumitune on-line\n";

class StdoutTap {
 public:
  // `held`: whole lines, each with its "\n". `keepText`: false for a run long enough that the
  // text would grow the process being measured.
  explicit StdoutTap(const std::vector<std::string>& held = {}, bool keepText = true)
      : keepText_(keepText) {
    for (const std::string& line : held) held_[line] = 0;
    std::fflush(stdout);
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);
    ::close(fds_[1]);
    reader_ = std::thread([this] { Pump(); });
  }
  ~StdoutTap() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);  // the pipe's last writer goes: the reader sees its end
    reader_.join();
    Pass(pending_);
    ::close(fds_[0]);
    ::close(saved_);
  }
  StdoutTap(const StdoutTap&) = delete;
  StdoutTap& operator=(const StdoutTap&) = delete;

  // Everything written to standard output before the call: waits until the pump has taken what
  // is still in the pipe, so a line the module wrote just now is never missed.
  std::string Text() {
    Settle();
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }
  // How many times `line` (with its "\n") was written as a whole line so far.
  size_t Count(const std::string& line) {
    Settle();
    std::lock_guard<std::mutex> hold(lock_);
    if (auto held = held_.find(line); held != held_.end()) return held->second;
    size_t n = 0;
    for (size_t at = text_.find(line); at != std::string::npos; at = text_.find(line, at + 1))
      if (at == 0 || text_[at - 1] == '\n') ++n;
    return n;
  }

 private:
  void Settle() {
    std::fflush(stdout);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        int pending = 0;
        if (::ioctl(fds_[0], FIONREAD, &pending) != 0 || pending == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Pump() {
    char buffer[4096];
    for (;;) {
      pollfd ready{fds_[0], POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
      // Taken from the pipe and kept in one step, so Text() sees a chunk in one place or the other.
      std::lock_guard<std::mutex> hold(lock_);
      ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;  // the last writer went
      if (n < 0) continue;
      if (keepText_) text_.append(buffer, static_cast<size_t>(n));
      pending_.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1))
        Pass(pending_.substr(0, end + 1));
    }
  }
  // A whole line (or the rest at the end): counted if held, else passed on.
  void Pass(const std::string& line) {
    if (auto held = held_.find(line); held != held_.end()) {
      ++held->second;
    } else if (!line.empty()) {
      ssize_t ignored = ::write(saved_, line.data(), line.size());
      (void)ignored;
    }
  }

  const bool keepText_;
  int fds_[2];
  int saved_;
  std::thread reader_;
  std::mutex lock_;
  std::string text_;
  std::string pending_;
  std::map<std::string, size_t> held_;
};

}  // namespace testutil
