// Standard output while the module runs in this process: its own lines (">" for each read that
// took bytes, "PIPE: Lumitune on-line" for each on-line record) are counted and held back;
// everything else, the test framework's reports included, passes through.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace soak {

class ModuleLines {
 public:
  ModuleLines() {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    saved_ = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    reader_ = std::thread([this, in = fds[0]] { Pump(in); });
  }
  ~ModuleLines() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);  // the pipe's last writer goes: the reader sees its end
    reader_.join();
    close(saved_);
  }
  ModuleLines(const ModuleLines&) = delete;
  ModuleLines& operator=(const ModuleLines&) = delete;

  uint64_t Reads() const { return reads_.load(); }
  uint64_t OnLine() const { return onLine_.load(); }

 private:
  void Pump(int in) {
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        Pass(pending.substr(0, end + 1));
    }
    Pass(pending);
    close(in);
  }
  void Pass(const std::string& line) {
    if (line == ">\n") {
      ++reads_;
    } else if (line == "PIPE: Lumitune on-line\n") {
      ++onLine_;
    } else if (!line.empty() && write(saved_, line.data(), line.size()) < 0) {
      return;
    }
  }

  int saved_;
  std::thread reader_;
  std::atomic<uint64_t> reads_{0};
  std::atomic<uint64_t> onLine_{0};
};

}  // namespace soak
