// thread_cpu.h - finding a thread that a loaded module started, reading its CPU time, and a
// reference thread that does nothing but sleep a second at a time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace bench {

// The kernel's ids of this process's threads, as /proc/self/task lists them.
std::set<pid_t> ThreadIds();

// CPU time the thread has used, in seconds: the scheduler's nanosecond account where the kernel
// keeps one (/proc/self/task/TID/schedstat), else user and system ticks (.../stat). Negative
// when the thread is gone.
double ThreadCpuSeconds(pid_t tid);

// The floor under any one-second poller on this machine: a thread that only waits out a
// second at a time, the way the link thread sleeps, and does no work at all.
class ReferenceSleeper {
 public:
  ReferenceSleeper();
  ~ReferenceSleeper();
  ReferenceSleeper(const ReferenceSleeper&) = delete;
  ReferenceSleeper& operator=(const ReferenceSleeper&) = delete;

  pid_t tid() const { return tid_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

}  // namespace bench
