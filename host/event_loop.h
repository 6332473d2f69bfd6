// event_loop.h - the host's main loop: waits on file descriptors and an optional deadline.
//
// Everything that can wake the host is a descriptor: standard input, the signal pipe, and any
// other source of keys or events (a window's display connection, say) that calls Watch().
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vhost {

class EventLoop {
 public:
  using Handler = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // Calls `onReady` whenever `fd` is readable or hung up. One handler per descriptor.
  void Watch(int fd, Handler onReady);
  void Unwatch(int fd);
  // Runs `hook` before each wait (for a connection that must flush or has queued events).
  void BeforeWait(Handler hook);
  // Run() returns once `deadline` has passed.
  void StopAt(Clock::time_point deadline) { deadline_ = deadline; }
  // Run() returns once the current handler (or hook) has finished; a Run() begun later runs on.
  void Stop() { stopped_ = true; }

  // Waits and dispatches until Stop() or the deadline. Throws std::system_error if poll fails.
  void Run();

 private:
  struct Watched {
    int fd;
    Handler onReady;
  };
  int TimeoutMs() const;

  std::vector<Watched> watches_;
  std::vector<Handler> hooks_;
  std::optional<Clock::time_point> deadline_;
  bool stopped_ = false;
};

}  // namespace vhost
