// fair_mutex.h - a mutex taken in the order it was asked for (a ticket lock), which the
// thread-safety analysis follows as it does Mutex. A plain mutex lets a thread that lets go and
// asks again at once take it again and again before a thread it woke gets to run; here each
// waiter waits for one holder at most. Header-only, like mutex.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "thread_annotations.h"

namespace base {

class CAPABILITY("mutex") FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void Lock() ACQUIRE() {
    uint64_t mine = next_.fetch_add(1);
    for (uint64_t serving = serving_.load(); serving != mine; serving = serving_.load())
      serving_.wait(serving);
  }
  void Unlock() RELEASE() {
    serving_.fetch_add(1);
    serving_.notify_all();
  }

 private:
  std::atomic<uint64_t> next_{0};     // the ticket the next to ask gets
  std::atomic<uint64_t> serving_{0};  // the ticket that holds the mutex
};

// Holds a FairMutex for its scope.
class SCOPED_CAPABILITY FairMutexLock {
 public:
  explicit FairMutexLock(FairMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~FairMutexLock() RELEASE() { mutex_.Unlock(); }
  FairMutexLock(const FairMutexLock&) = delete;
  FairMutexLock& operator=(const FairMutexLock&) = delete;

 private:
  FairMutex& mutex_;
};

}  // namespace base
