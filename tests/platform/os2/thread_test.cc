// Threads of the layer: start with a stack size, wait for the end, cut a sleep short.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <future>
#include <stdexcept>

#include "dosthread.h"

#include "sanitizer.h"

namespace {

// Starts threads with _beginthread, then waits for them, interrupts their sleeps and checks the
// return codes. Promises and futures in a struct on the test's stack set the order of events
// between test and thread, so most checks don't depend on timing. The struct goes to the thread as
// its argument and must outlive it, which is why a test waits for its thread before returning.
struct Gated {
  std::atomic<int> calls{0};
  std::promise<void> mayEnd;
  // Members are initialised in the order of their declaration, so mayEnd has to stand before the
  // gate made from it.
  std::shared_future<void> gate{mayEnd.get_future().share()};
};

// Counts the call, then blocks until the test sets mayEnd; if that was set before the start, it
// returns at once.
void Body(void* arg) {
  auto* run = static_cast<Gated*>(arg);
  ++run->calls;
  run->gate.wait();
}

TEST(Threads, StartWaitAndForget) {
  Gated run;
  int tid = _beginthread(Body, nullptr, 32768, &run);
  // On OS/2 the first thread of a process has id 1, so a started one has 2 or more; -1 reports
  // failure.
  ASSERT_GE(tid, 2);
  TID t = static_cast<TID>(tid);
  // The gate is still shut, so the thread cannot have ended and the answer is certain.
  EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  run.mayEnd.set_value();
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(run.calls.load(), 1);
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID) << "waited for once";
  EXPECT_EQ(DosInterruptSleep(t), ERROR_INVALID_THREADID);
}

TEST(Threads, NowaitOnAnEndedThreadReapsIt) {
  Gated run;
  run.mayEnd.set_value();
  TID t = static_cast<TID>(_beginthread(Body, nullptr, 65536, &run));
  // Nothing signals the thread's end, so the loop polls with a sleep of 1 ms between calls. The
  // call that first sees the end also uses up the id, as the last check shows.
  APIRET rc;
  while ((rc = DosWaitThread(&t, DCWW_NOWAIT)) == ERROR_THREAD_NOT_TERMINATED) DosSleep(1);
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_INVALID_THREADID);
}

TEST(Threads, TidsAreDistinct) {
  Gated run;
  run.mayEnd.set_value();
  int a = _beginthread(Body, nullptr, 32768, &run);
  int b = _beginthread(Body, nullptr, 32768, &run);
  EXPECT_NE(a, b);
  TID ta = a, tb = b;
  // Waits in the reverse order of the starts: the order of ending or starting must not matter.
  EXPECT_EQ(DosWaitThread(&tb, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(DosWaitThread(&ta, DCWW_WAIT), NO_ERROR);
}

TEST(Threads, BadArguments) {
  EXPECT_EQ(_beginthread(nullptr, nullptr, 32768, nullptr), -1);
  EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
  TID none = 0;
  EXPECT_EQ(DosWaitThread(&none, DCWW_WAIT), ERROR_INVALID_THREADID);
  TID unknown = 999999;
  EXPECT_EQ(DosWaitThread(&unknown, DCWW_WAIT), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosInterruptSleep(unknown), ERROR_INVALID_THREADID);
  Gated run;
  run.mayEnd.set_value();
  TID t = _beginthread(Body, nullptr, 32768, &run);
  // The refused option must leave the thread waitable, or the next call would fail.
  EXPECT_EQ(DosWaitThread(&t, 7), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
}

struct SelfWait {
  TID tid = 0;
  std::promise<APIRET> rc;
  std::promise<void> known;
};

void WaitForSelf(void* arg) {
  auto* s = static_cast<SelfWait*>(arg);
  // The thread may run before the test has stored the id that _beginthread returns; waiting for
  // `known` makes sure that tid is written before it is read.
  s->known.get_future().wait();
  s->rc.set_value(DosWaitThread(&s->tid, DCWW_WAIT));
}

TEST(Threads, AThreadCannotWaitForItself) {
  SelfWait s;
  auto rc = s.rc.get_future();
  s.tid = _beginthread(WaitForSelf, nullptr, 32768, &s);
  s.known.set_value();
  EXPECT_EQ(rc.get(), ERROR_INVALID_THREADID);
  // The refused wait on itself has not used up the id, so another thread can still wait for it.
  EXPECT_EQ(DosWaitThread(&s.tid, DCWW_WAIT), NO_ERROR);
}

struct StackUse {
  size_t used;
  size_t reported = 0;
  std::atomic<bool> done{false};
};

void __attribute__((noinline)) Deep(StackUse* use) {
  // Takes 204800 of the 262144 bytes asked for, leaving 57344 for the other frames; a much smaller
  // stack would overflow here.
  volatile char block[200 * 1024];
  std::memset(const_cast<char*>(block), 1, sizeof block);
  // Reads a byte back so that the block is really used: `used` starts at 0, block[0] is 1, and the
  // result is 204801.
  use->used = block[use->used % sizeof block] + sizeof block;
}

void StackBody(void* arg) {
  auto* use = static_cast<StackUse*>(arg);
  pthread_attr_t attr;
  // Asks for the attributes of the running thread; if that fails, `reported` stays 0 and the
  // test's size check fails.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &use->reported);
    pthread_attr_destroy(&attr);
  }
  Deep(use);
  use->done = true;
}

TEST(Threads, TheStackIsAsLargeAsAsked) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the sanitizer's own frames take the stack";
  StackUse use{0};
  TID t = _beginthread(StackBody, nullptr, 256 * 1024, &use);
  ASSERT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_TRUE(use.done);
  EXPECT_GE(use.reported, 256u * 1024);
}

// An exception that leaves a thread's function normally ends the whole process, so reaching the
// check after the wait already shows that it was stopped.
void Throws(void*) { throw std::runtime_error("out of the body"); }

TEST(Threads, AnExceptionEndsOnlyItsThread) {
  TID t = _beginthread(Throws, nullptr, 32768, nullptr);
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
}

struct Sleeper {
  ULONG msec = 60 * 1000;
  std::promise<void> ready;      // the thread is about to sleep
  std::promise<void> go;         // it may sleep now
  std::shared_future<void> goGate{go.get_future().share()};
  // The start value is neither of the codes expected, so a sleep that never returned cannot pass
  // for one that did.
  APIRET first = 1234, second = 1234;
};

// Reports that it runs, waits for leave, then sleeps twice; the short second sleep shows whether
// an interrupt was used up by the first.
void SleepTwice(void* arg) {
  auto* s = static_cast<Sleeper*>(arg);
  s->ready.set_value();
  s->goGate.wait();
  s->first = DosSleep(s->msec);
  s->second = DosSleep(1);
}

TEST(Sleep, AnInterruptCutsTheSleepShort) {
  Sleeper s;
  auto ready = s.ready.get_future();
  TID t = _beginthread(SleepTwice, nullptr, 32768, &s);
  ready.wait();
  s.go.set_value();
  // Whether the thread is already asleep or not yet, the one interrupt ends the long sleep.
  DosSleep(20);
  EXPECT_EQ(DosInterruptSleep(t), NO_ERROR);
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(s.first, ERROR_INTERRUPT);
  EXPECT_EQ(s.second, NO_ERROR) << "one interrupt ends one sleep";
}

TEST(Sleep, AnInterruptBeforeTheSleepIsKept) {
  Sleeper s;
  auto ready = s.ready.get_future();
  TID t = _beginthread(SleepTwice, nullptr, 32768, &s);
  ready.wait();
  // The go gate is still shut, so the interrupt has to be remembered until the 60-second sleep
  // begins; if it were lost, `first` would be NO_ERROR after a full minute.
  EXPECT_EQ(DosInterruptSleep(t), NO_ERROR);  // the thread has not begun to sleep
  s.go.set_value();
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(s.first, ERROR_INTERRUPT);
  EXPECT_EQ(s.second, NO_ERROR);
}

TEST(Sleep, OtherThreadsSleepTheirTime) {
  EXPECT_EQ(DosSleep(0), NO_ERROR);
  EXPECT_EQ(DosSleep(5), NO_ERROR);
  Sleeper s;
  s.msec = 5;
  // Opened before the start, so the thread goes straight to its sleeps and nobody needs to wait
  // for `ready`.
  s.go.set_value();
  TID t = _beginthread(SleepTwice, nullptr, 32768, &s);
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(s.first, NO_ERROR);
}

}  // namespace
