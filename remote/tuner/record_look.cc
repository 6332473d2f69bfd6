// record_look.cc - the host's record looked at again, its end seen through a pidfd.
#include "record_look.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace fmremote {
namespace {

using Clock = std::chrono::steady_clock;

// Through the host's spell of coalesced writes, a look every half millisecond; later on, when a
// record that is coming at all is late (a loaded machine), every few.
constexpr auto kSpell = std::chrono::milliseconds(30);
constexpr auto kSoon = std::chrono::microseconds(500);
constexpr auto kLater = std::chrono::milliseconds(5);

}  // namespace

base::UniqueFd ProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  if (pid > 0) return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  (void)pid;
  return base::UniqueFd();
}

RecordLook::RecordLook(std::string socketPath, pid_t pid)
    : socketPath_(std::move(socketPath)), pid_(pid), pidfd_(ProcessFd(pid)), since_(Clock::now()) {}

bool RecordLook::WaitMore(Clock::time_point deadline) {
  const Clock::time_point now = Clock::now();
  const Clock::time_point next = std::min(deadline, now + (now - since_ < kSpell ? kSoon : kLater));
  if (!pidfd_) {
    std::this_thread::sleep_until(next);
    return ProcessAlive(pid_);
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(next - now, Clock::duration::zero())).count();
  timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  pollfd ended{pidfd_.get(), POLLIN, 0};
  int ready = ::ppoll(&ended, 1, &timeout, nullptr);
  return !(ready > 0 && (ended.revents & POLLIN) != 0);
}

}  // namespace fmremote
