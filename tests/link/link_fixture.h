// What the link's tests share: a private working and pipe directory, a bus whose write service
// needs stack of its own, a tap on standard output, and waiting for what a thread will do.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dospipe.h"
#include "lumitune.h"
#include "tvplugin.h"

namespace linktest {

inline constexpr const char* kName = "\\PIPE\\BROOKTREE";

// The link log's Russian words in code page 866.
inline const std::string kSent = "\x8F\xAE\xE1\xAB\xA0\xAD\xAE: ";
inline const std::string kOn = "\xA2\xAA\xAB";
inline const std::string kOff = "\xA2\xEB\xAA\xAB";

inline std::string Record(unsigned char command, double mhz) {
  std::string bytes(9, '\0');
  bytes[0] = static_cast<char>(command);
  std::memcpy(&bytes[1], &mhz, sizeof mhz);
  return bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool WaitFor(const std::function<bool()>& done, int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline size_t ThreadCount() {
  size_t count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// ---- the card's bus, as a host would serve it ----

struct BusWrite {
  ULONG addr, first, second, fourth;
  bool operator==(const BusWrite&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const BusWrite& w) {
    return os << std::hex << "{0x" << w.addr << ", 0x" << w.first << ", 0x" << w.second << ", "
              << w.fourth << "}";
  }
};

struct Bus {
  std::mutex lock;
  std::set<ULONG> answering;
  std::vector<BusWrite> writes;
  std::function<void()> onWrite;  // runs on the caller's thread, before the write is recorded
};

inline Bus& bus() {
  static Bus b;
  return b;
}

inline BOOL BusTest(ULONG addr) {
  std::lock_guard<std::mutex> hold(bus().lock);
  return bus().answering.count(addr) ? 1 : 0;
}

// A write service with a frame of some 50 KB, walked from the top down as a real one would
// grow into it: a thread with too small a stack dies on its guard page here.
inline void __attribute__((noinline)) BusWriteBytes(ULONG addr, ULONG first, ULONG second,
                                                    ULONG fourth) {
  volatile unsigned char scratch[50 * 1024];
  for (size_t i = sizeof scratch; i > 0; i -= 256) scratch[i - 1] = static_cast<unsigned char>(i);
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(bus().lock);
    hook = bus().onWrite;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> hold(bus().lock);
  bus().writes.push_back({addr, first, second, fourth});
}

inline PLCALLS BusTable() {
  PLCALLS t{};
  t.Total = sizeof(PLCALLS);
  t.I2CW = BusWriteBytes;
  t.I2CT = BusTest;
  return t;
}

inline std::vector<BusWrite> BusWrites() {
  std::lock_guard<std::mutex> hold(bus().lock);
  return bus().writes;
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
  std::string Text() {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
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
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        text_.append(buffer, static_cast<size_t>(n));
      }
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

class LinkDirs {
 public:
  LinkDirs() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vidora-link-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    std::filesystem::current_path(root_);
    setenv("VIDORA_PIPE_DIR", (root_ / "pipes").c_str(), 1);
  }
  ~LinkDirs() {
    unsetenv("VIDORA_PIPE_DIR");
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path socketPath() const { return root_ / "pipes" / "BROOKTREE"; }
  std::filesystem::path lockPath() const { return root_ / "pipes" / "BROOKTREE.lock"; }
  std::string PipeLog() const { return ReadFile(root_ / "pipe.log"); }
  std::string TunerLog() const { return ReadFile(root_ / "kavtun.log"); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path root_;
};

// ---- the other end of the pipe, as the remote controller would drive it ----

inline APIRET OpenClient(HFILE* h) {
  ULONG action = 0;
  return DosOpen(kName, h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
}

inline APIRET CreateServer(HPIPE* h) {
  return DosCreateNPipe(kName, h, NP_ACCESS_DUPLEX, NP_NOWAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1,
                        4096, 4096, 0);
}

inline APIRET Send(HFILE h, const std::string& bytes) {
  ULONG written = 0;
  APIRET rc = DosWrite(h, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (rc == NO_ERROR && written != bytes.size()) return ERROR_NO_DATA;
  return rc;
}

// Everything readable now, appended to *into; the read's code.
inline APIRET Drain(HFILE h, std::string* into) {
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    APIRET rc = DosRead(h, buffer, sizeof buffer, &got);
    if (rc != NO_ERROR) return rc;
    into->append(buffer, got);
  }
}

}  // namespace linktest
