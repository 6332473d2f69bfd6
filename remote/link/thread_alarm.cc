// thread_alarm.cc - the alarm's timer, aimed at one thread, and its shared do-nothing handler.
#include "thread_alarm.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "mutex.h"
#include "no_destructor.h"

namespace fmremote {
namespace {

void Ignore(int) {}

// The handler is the process's, the alarms the threads': the first alarm installs it, the last
// one puts back what was there before.
struct SharedHandler {
  base::Mutex mutex;
  int users GUARDED_BY(mutex) = 0;
  struct sigaction old GUARDED_BY(mutex) {};
};

SharedHandler& Handler() {
  static base::NoDestructor<SharedHandler> shared;
  return *shared;
}

bool Install() {
  SharedHandler& shared = Handler();
  base::MutexLock lock(shared.mutex);
  if (shared.users == 0) {
    struct sigaction action{};
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked call must return
    if (::sigaction(ThreadAlarm::Signal(), &action, &shared.old) != 0) return false;
  }
  ++shared.users;
  return true;
}

void Uninstall() {
  SharedHandler& shared = Handler();
  base::MutexLock lock(shared.mutex);
  if (--shared.users == 0) ::sigaction(ThreadAlarm::Signal(), &shared.old, nullptr);
}

timespec ToTimespec(std::chrono::steady_clock::duration span) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
  ns = std::max<decltype(ns)>(ns, 1);
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

// A real-time signal, well below the top ones that debuggers and checkers keep for themselves.
int ThreadAlarm::Signal() { return SIGRTMIN + 2; }

ThreadAlarm::ThreadAlarm() {
  if (!Install()) return;
  handled_ = true;
  struct sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = Signal();
  event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
  sigset_t mine;
  sigemptyset(&mine);
  sigaddset(&mine, Signal());
  ::pthread_sigmask(SIG_UNBLOCK, &mine, &oldMask_);
  ready_ = true;
}

ThreadAlarm::~ThreadAlarm() {
  if (ready_) {
    // A signal sent before the delete is taken by the handler as the call returns, while the
    // signal is still unblocked here; none comes after it.
    ::timer_delete(timer_);
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  if (handled_) Uninstall();
}

void ThreadAlarm::Arm(std::chrono::steady_clock::duration every) {
  if (!ready_) return;
  itimerspec period{};
  period.it_value = ToTimespec(every);
  period.it_interval = period.it_value;
  ::timer_settime(timer_, 0, &period, nullptr);
}

void ThreadAlarm::Disarm() {
  if (!ready_) return;
  itimerspec none{};
  ::timer_settime(timer_, 0, &none, nullptr);
}

}  // namespace fmremote
