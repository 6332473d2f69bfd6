// What the link's tests share: a private working and pipe directory, the recording bus, a tap on
// standard output, and waiting for what a thread will do.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dospipe.h"
#include "fakebus.h"
#include "record_peer.h"
#include "testutil.h"
#include "this_process.h"
#include "tvplugin.h"

namespace linktest {

using lumitune::kPipeName;

// The link log's Russian words in code page 866.
inline const std::string kSent = "\x8F\xAE\xE1\xAB\xA0\xAD\xAE: ";
inline const std::string kOn = "\xA2\xAA\xAB";
inline const std::string kOff = "\xA2\xEB\xAA\xAB";

using testutil::CreateServer;
using testutil::Drain;
using testutil::OpenClient;
using testutil::Record;
using testutil::Send;
using testutil::ThreadCount;
using testutil::ReadFile;

inline bool WaitFor(const std::function<bool()>& done, int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// ---- standard output, recorded and passed on ----

class StdoutTap {
 public:
  StdoutTap() {
    std::fflush(stdout);
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe");
    saved_ = dup(1);
    dup2(fds_[1], 1);
    close(fds_[1]);
    reader_ = std::thread([this] { Pump(); });
  }
  ~StdoutTap() {
    std::fflush(stdout);
    dup2(saved_, 1);  // the pipe's last writer goes: the reader sees its end
    reader_.join();
    close(fds_[0]);
    close(saved_);
  }
  // Everything written to standard output before the call: waits until the pump has taken
  // what is still in the pipe, so a line the module wrote just now is never missed.
  std::string Text() {
    std::fflush(stdout);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        int pending = 0;
        if (ioctl(fds_[0], FIONREAD, &pending) != 0 || pending == 0) return text_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  size_t Count(const std::string& line) {
    std::string text = Text();
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      if (at == 0 || text[at - 1] == '\n') ++n;
    }
    return n;
  }

 private:
  void Pump() {
    char buffer[4096];
    for (;;) {
      pollfd ready{fds_[0], POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
      ssize_t n;
      {
        // Taken from the pipe and kept in one step, so Text() sees a chunk in one place or the other.
        std::lock_guard<std::mutex> hold(lock_);
        n = read(fds_[0], buffer, sizeof buffer);
        if (n > 0) text_.append(buffer, static_cast<size_t>(n));
      }
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;  // the last writer went
      if (n < 0) continue;
      ssize_t ignored = write(saved_, buffer, static_cast<size_t>(n));
      (void)ignored;
    }
  }
  int fds_[2];
  int saved_;
  std::thread reader_;
  std::mutex lock_;
  std::string text_;
};

// ---- a fresh working directory and pipe directory per test ----

class LinkDirs : public testutil::TempPipeCwd {
 public:
  const std::filesystem::path& Root() const { return Path(); }
  std::filesystem::path SocketPath() const { return PipeDir() / "BROOKTREE"; }
  std::filesystem::path LockPath() const { return PipeDir() / "BROOKTREE.lock"; }
  std::string PipeLog() const { return ReadFile(Root() / "pipe.log"); }
  std::string TunerLog() const { return ReadFile(Root() / "kavtun.log"); }
};

}  // namespace linktest
