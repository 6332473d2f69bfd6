// event_loop.h - the host's main loop: waits on file descriptors and an optional deadline.
//
// Everything that can wake the host is a descriptor: standard input, the signal pipe, and any
// other source of keys or events (a window's display connection, say) that calls watch().
#ifndef VIDORA_HOST_EVENT_LOOP_H
#define VIDORA_HOST_EVENT_LOOP_H

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vhost {

class EventLoop {
 public:
  using Handler = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // Calls `on_ready` whenever `fd` is readable or hung up. One handler per descriptor.
  void watch(int fd, Handler on_ready);
  void unwatch(int fd);
  // Runs `hook` before each wait (for a connection that must flush or has queued events).
  void before_wait(Handler hook);
  // run() returns once `deadline` has passed.
  void stop_at(Clock::time_point deadline) { deadline_ = deadline; }
  // run() returns once the current handler has finished.
  void stop() { stopped_ = true; }

  // Waits and dispatches until stop() or the deadline. Throws std::system_error if poll fails.
  void run();

 private:
  struct Watch {
    int fd;
    Handler on_ready;
  };
  int timeout_ms() const;

  std::vector<Watch> watches_;
  std::vector<Handler> hooks_;
  std::optional<Clock::time_point> deadline_;
  bool stopped_ = false;
};

}  // namespace vhost

#endif
