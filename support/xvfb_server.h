// xvfb_server.h - a private X server for a test: Xvfb on a display it picks itself, 1280x1024 at
// depth 24 unless asked for another screen, reachable only through its local socket; ended by
// its pid when the owner goes, with a deadline, and its lock and socket never left behind.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace xtest {

class XvfbServer {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;
  static constexpr int kDepth = 24;

  // The screen's size in pixels, at depth kDepth.
  struct Screen {
    int width = kWidth;
    int height = kHeight;
  };

  // Starts the server and waits until it accepts clients. nullptr with a reason in `error` if
  // Xvfb is missing or does not come up.
  static std::unique_ptr<XvfbServer> start(std::string& error) { return start(Screen{}, error); }
  static std::unique_ptr<XvfbServer> start(const Screen& screen, std::string& error);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& DisplayName() const { return displayName_; }  // ":N"
  pid_t pid() const { return pid_; }
  // Ends the server with no word to its clients, as a crash looks to them, and reaps it: SIGTERM,
  // SIGKILL after a grace, and its lock file and socket removed if it left them.
  void EndAbruptly();

 private:
  XvfbServer(pid_t pid, const std::string& number);  // the number it wrote, "" if none

  pid_t pid_;
  int display_;  // -1 until it said its number
  std::string displayName_;
};

// Sets $DISPLAY to a server for the current scope and puts the old value back afterwards.
class ScopedDisplayEnv {
 public:
  explicit ScopedDisplayEnv(const char* value);  // nullptr: no $DISPLAY at all
  ~ScopedDisplayEnv();
  ScopedDisplayEnv(const ScopedDisplayEnv&) = delete;
  ScopedDisplayEnv& operator=(const ScopedDisplayEnv&) = delete;

 private:
  bool hadValue_;
  std::string oldValue_;
};

}  // namespace xtest
