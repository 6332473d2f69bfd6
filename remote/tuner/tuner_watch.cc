// tuner_watch.cc - inotify on the pipe directory and a pidfd on the host, behind one epoll.
#include "tuner_watch.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "record_look.h"


namespace fmremote {
namespace {

constexpr uint32_t kRecordEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF;

void Add(int epoll, int fd) {
  if (fd < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

// A record's name is the prefix and a pid; the host's temporary file beside it (the record's name
// and a suffix, renamed over the record once written) is not one: its creation and writing would
// wake a reader two more times a record for nothing new.
bool IsRecordName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

TunerWatch::TunerWatch(std::string socketPath, pid_t pid)
    : socketPath_(std::move(socketPath)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  std::filesystem::path socket(socketPath_);
  prefix_ = socket.filename().string() + ".tuner.";
  inotify_ = base::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify_ && !socketPath_.empty() &&
      ::inotify_add_watch(inotify_.get(), socket.parent_path().c_str(), kRecordEvents) < 0)
    inotify_.reset();
  Add(epoll_.get(), inotify_.get());
  Follow(pid);
}

void TunerWatch::Follow(pid_t pid) {
  if (pidfd_) ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pidfd_.get(), nullptr);
  pid_ = pid;
  pidfd_ = ProcessFd(pid);
  Add(epoll_.get(), pidfd_.get());
}

// The events queued on the inotify descriptor; `once`: one read, as epoll said it was ready
// (what did not fit is reported ready again), else until it has no more.
void TunerWatch::ReadChanges(TunerEvents* events, bool once) {
  std::string mine = prefix_ + std::to_string(pid_);
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = inotify_ ? ::read(inotify_.get(), buffer, sizeof buffer) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      std::string_view name = event->len > 0 ? std::string_view(event->name) : "";
      if (pid_ > 0 && name == mine) events->changed = true;
      else if (IsRecordName(name, prefix_)) events->otherHost = true;
      if (event->mask & (IN_DELETE_SELF | IN_Q_OVERFLOW)) events->changed = events->otherHost = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (once) break;
  }
}

// A pidfd stays readable once its process has ended: said once, then no longer watched.
void TunerWatch::HostEnded(TunerEvents* events) {
  events->hostGone = true;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pidfd_.get(), nullptr);
  pidfd_.reset();
}

TunerEvents TunerWatch::Take() {
  TunerEvents events;
  ReadChanges(&events, false);
  if (Readable(pidfd_.get())) HostEnded(&events);
  return events;
}

TunerEvents TunerWatch::Await(std::chrono::steady_clock::time_point deadline,
                              const sigset_t* during) {
  for (;;) {
    // To the nanosecond, not rounded up to a whole millisecond: a scan waits out a dwell so at
    // every step, and a millisecond a step would be most of what it costs beyond the dwell.
    auto left = std::max(deadline - std::chrono::steady_clock::now(),
                         std::chrono::steady_clock::duration::zero());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // epoll says which descriptor is ready, so that a wake-up reads only that one.
    epoll_event ready[2];
    int n = ::epoll_pwait2(epoll_.get(), ready, 2, &timeout, during);
    if (n < 0 && errno == ENOSYS) return AwaitByPoll(deadline, during);
    if (n < 0) return errno == EINTR ? Take() : TunerEvents{};
    TunerEvents events;
    for (int i = 0; i < n; ++i) {
      if (ready[i].data.fd == inotify_.get()) ReadChanges(&events, true);
      else if (pidfd_ && ready[i].data.fd == pidfd_.get()) HostEnded(&events);
    }
    if (events.Any() || n == 0) return events;
  }
}

// For a kernel without epoll_pwait2 (before 5.11).
TunerEvents TunerWatch::AwaitByPoll(std::chrono::steady_clock::time_point deadline,
                                    const sigset_t* during) {
  for (;;) {
    TunerEvents events = Take();
    if (events.Any()) return events;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) return events;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd ready{epoll_.get(), POLLIN, 0};
    if (::ppoll(&ready, 1, &timeout, during) < 0 && errno == EINTR) return Take();
  }
}

}  // namespace fmremote
