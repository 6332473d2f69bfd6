// deadline.h - from a deadline to the milliseconds a wait (poll, a semaphore) may take, once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace base {

// What is left until `deadline`, in whole milliseconds rounded up, so that a wait of that long
// never ends before it: 0 once it has passed, and at most `most` (a wait's own limit, or a
// bound the caller looks again after).
inline int MsUntil(std::chrono::steady_clock::time_point deadline, int most = INT32_MAX) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, most));
}

}  // namespace base
