// thread_cpu.h - finding a thread that a loaded module started, reading its CPU time, and the
// reference threads its idle cost is measured against.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace bench {

// The kernel's ids of this process's threads, as /proc/self/task lists them.
std::set<pid_t> ThreadIds();

// CPU time the thread has used, in seconds: the scheduler's nanosecond account where the kernel
// keeps one (/proc/self/task/TID/schedstat), else user and system ticks (.../stat). Negative
// when the thread is gone.
double ThreadCpuSeconds(pid_t tid);

// The floor under the link thread's idle cycle: a plain C thread that makes the same calls a
// cycle (a recv and a send on a local socket, a write to a file) and nothing else, then waits a
// second, the way the caller chooses.
enum class CycleWait {
  ConditionVariable,  // a timed wait on a condition variable
  Nanosleep,          // a bare sleep
  Poll,               // a poll of its socket and one more descriptor, as the link thread waits
};

class ReferenceCycler {
 public:
  // `log` is the file its writes go to.
  ReferenceCycler(CycleWait wait, const std::string& log);
  ~ReferenceCycler();
  ReferenceCycler(const ReferenceCycler&) = delete;
  ReferenceCycler& operator=(const ReferenceCycler&) = delete;

  pid_t tid() const { return tid_; }
  // Reads what it has sent, as a remote reads the module's presence records.
  void Drain();

 private:
  void Run();
  void Wait();

  CycleWait wait_;
  int socket_[2] = {-1, -1};  // [0] the thread's end, [1] the peer's
  int log_ = -1;
  int quiet_ = -1;  // the poll's second descriptor: an eventfd nobody posts
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

}  // namespace bench
