/*
 * Runs handlers on the thread that calls Run, in rounds of poll. Each round checks the deadline,
 * runs the hooks, then lists the descriptors afresh. A watch changed by a hook or handler thus
 * counts from the next poll.
 */
#include "event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "deadline.h"

namespace vhost {

void EventLoop::Watch(int fd, Handler onReady) {
  Unwatch(fd);
  watches_.push_back({fd, std::move(onReady)});
}

void EventLoop::Unwatch(int fd) {
  std::erase_if(watches_, [fd](const Watched& w) { return w.fd == fd; });
}

void EventLoop::BeforeWait(Handler hook) { hooks_.push_back(std::move(hook)); }

int EventLoop::TimeoutMs() const {
  if (!deadline_) return -1;
  return base::MsUntil(*deadline_, 60'000);
}

void EventLoop::Run() {
  stopped_ = false;
  while (!stopped_) {
    if (deadline_ && Clock::now() >= *deadline_) return;
    // Stop() from a hook does not skip the poll below; a deadline of now set with it keeps that
    // wait short.
    for (auto& hook : hooks_) hook();
    std::vector<pollfd> fds;
    for (const auto& w : watches_) fds.push_back({w.fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), TimeoutMs());
    // A signal cut the wait short: the round starts over, deadline check included.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
    for (const auto& p : fds) {
      if (stopped_) break;
      // A handler may have removed a watch, or replaced it; dispatch to the current one.
      auto it = std::find_if(watches_.begin(), watches_.end(),
                             [&](const Watched& w) { return w.fd == p.fd; });
      if (p.revents == 0 || it == watches_.end()) continue;
      Handler handler = it->onReady;  // a copy: the handler may unwatch itself
      handler();
    }
  }
}

}  // namespace vhost
