// Threads over pthreads, and their interruptible sleep.
#include "dosthread.h"

#include <cxxabi.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <thread>

#include "handle_table.h"
#include "mutex.h"
#include "no_destructor.h"

namespace {

// One started thread, shared by the registry and the thread itself.
struct ThreadRecord {
  TID tid = 0;
  void (*start)(void*) = nullptr;
  void* arg = nullptr;
  pthread_t handle{};
  base::Mutex lock;
  std::condition_variable woken;
  bool interrupted GUARDED_BY(lock) = false;  // an interrupt not yet taken by a sleep
  bool ended GUARDED_BY(lock) = false;
};

// The threads not yet waited for. The first is 2: 1 is the process's first thread.
using ThreadRegistry = base::HandleTable<TID, ThreadRecord>;
constexpr TID kLastBeforeFirst = 1;

// Threads that were never waited for (their owner's teardown never came) still use it at exit.
ThreadRegistry& Registry() {
  static base::NoDestructor<ThreadRegistry> registry(SIZE_MAX, kLastBeforeFirst);
  return *registry;
}

// The record of the calling thread, when the layer started it; its trampoline owns it. A plain
// pointer: a thread_local with a destructor would pin a module in memory past its dlclose.
thread_local ThreadRecord* self = nullptr;

void* Trampoline(void* raw) {
  std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(raw));
  delete static_cast<std::shared_ptr<ThreadRecord>*>(raw);
  self = record.get();
  try {
    record->start(record->arg);
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must run to its end
  } catch (...) {
  }
  {
    base::MutexLock hold(record->lock);
    record->ended = true;
  }
  self = nullptr;
  return nullptr;
}

size_t StackSize(unsigned asked) {
  size_t size = asked;
  if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) *
                       static_cast<size_t>(page);
  return size;
}

bool StartThread(const std::shared_ptr<ThreadRecord>& record, unsigned stackSize) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  auto* handover = new std::shared_ptr<ThreadRecord>(record);
  bool started = pthread_attr_setstacksize(&attr, StackSize(stackSize)) == 0 &&
                 pthread_create(&record->handle, &attr, Trampoline, handover) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete handover;
  return started;
}

APIRET SleepUninterrupted(ULONG msec) {
  if (msec == 0)
    sched_yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
  return NO_ERROR;
}

}  // namespace


int _beginthread(void (*start)(void*), void* /*stack*/, unsigned stackSize, void* arg) {
  if (start == nullptr) return -1;
  try {
    auto record = std::make_shared<ThreadRecord>();
    record->start = start;
    record->arg = arg;
    // Registered first: a thread that has started is always known, whatever happens next.
    record->tid = Registry().Add(record);
    if (!StartThread(record, stackSize)) {
      Registry().Remove(record->tid);
      return -1;
    }
    return static_cast<int>(record->tid);
  } catch (...) {
    return -1;
  }
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
  if (ptid == nullptr || (option != DCWW_WAIT && option != DCWW_NOWAIT))
    return ERROR_INVALID_PARAMETER;
  std::shared_ptr<ThreadRecord> record = Registry().Find(*ptid);
  if (!record || record.get() == self) return ERROR_INVALID_THREADID;
  if (option == DCWW_NOWAIT) {
    base::MutexLock hold(record->lock);
    if (!record->ended) return ERROR_THREAD_NOT_TERMINATED;
  }
  record = Registry().Remove(*ptid);
  if (!record) return ERROR_INVALID_THREADID;  // another waiter took it first
  pthread_join(record->handle, nullptr);
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  ThreadRecord* record = self;
  if (record == nullptr) return SleepUninterrupted(msec);
  base::MutexLock hold(record->lock);
  if (msec == 0 && !record->interrupted) {
    hold.Unlock();
    return SleepUninterrupted(0);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msec);
  while (!record->interrupted) {
    if (record->woken.wait_until(hold.Native(), deadline) == std::cv_status::timeout) break;
  }
  if (!record->interrupted) return NO_ERROR;
  record->interrupted = false;
  return ERROR_INTERRUPT;
}

APIRET DosInterruptSleep(TID tid) {
  std::shared_ptr<ThreadRecord> record = Registry().Find(tid);
  if (!record) return ERROR_INVALID_THREADID;
  {
    base::MutexLock hold(record->lock);
    record->interrupted = true;
  }
  record->woken.notify_all();
  return NO_ERROR;
}
