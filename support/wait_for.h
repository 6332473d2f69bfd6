// wait_for.h - waiting for what another thread or process will do: the condition is looked at
// every few milliseconds until it holds or the deadline passes. Deadlines are generous; a test
// never asserts how long something took.
#pragma once

#include <chrono>
#include <thread>

namespace testutil {

// True once `done()` holds; false when it still does not after `timeout`.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testutil
