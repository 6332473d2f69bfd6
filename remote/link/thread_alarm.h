// thread_alarm.h - a timer that cuts a blocking system call short on the calling thread.
//
// While a ThreadAlarm lives, its signal has a handler that does nothing, installed without
// SA_RESTART, and is unblocked on the thread that made it; an armed alarm sends the signal to
// that thread alone (never to the process), so that a call blocked there fails with EINTR and
// the caller can look again at what it waits for. The alarm repeats until disarmed: a signal that
// lands just before the call blocks is followed by the next one. The old mask of the thread comes
// back when the alarm ends, and the old handler when the last alarm of the process ends.
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>

namespace fmremote {

class ThreadAlarm {
 public:
  ThreadAlarm();
  ~ThreadAlarm();
  ThreadAlarm(const ThreadAlarm&) = delete;
  ThreadAlarm& operator=(const ThreadAlarm&) = delete;

  // False when no timer could be made: the caller must look again by itself.
  bool Ready() const { return ready_; }
  // Every `every` from now on, until Disarm (or the end).
  void Arm(std::chrono::steady_clock::duration every);
  void Disarm();

  // The signal it sends; another thread that must not be cut short keeps it blocked.
  static int Signal();

 private:
  bool ready_ = false;
  bool handled_ = false;
  timer_t timer_{};
  sigset_t oldMask_{};
};

}  // namespace fmremote
