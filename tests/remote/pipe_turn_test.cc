// Remotes taking turns at the pipe: the turn file names its holder whatever an older holder left
// in it, a waiter sleeps on the lock until the turn is let go, and one that a holder keeps waiting
// too long names it, woken by its alarm rather than by looking again and again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "forked_child.h"
#include "pipe_place.h"
#include "pipe_turn.h"
#include "testutil.h"
#include "thread_alarm.h"

namespace fmremote {
namespace {

using namespace std::chrono_literals;

// Generous: a wait that must end is given this long, and the test only asks that it ended.
constexpr auto kLong = 20s;

std::string TurnFile() {
  std::string socket;
  EXPECT_EQ(PipeSocketPath(lumitune::kPipeName, &socket), NO_ERROR);
  return socket + ".remote";
}

long VoluntarySwitchesOfThisThread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

class Turn : public ::testing::Test {
 protected:
  testutil::TempPipeCwd dir_;
};

// Whatever an older holder (or anything else) left in the file, the holder is named by its own
// pid, and the file holds that pid alone.
TEST_F(Turn, TheHolderIsNamedWhateverTheFileHeldBefore) {
  const std::vector<std::string> before = {
      "",
      "7\n",
      "4194304\n",  // the longest pid there is, longer than ours as a rule
      "12345678901234567890123456789012345678901234567890\n",  // longer than a reader reads
      "not a pid at all, and no line feed",
  };
  const std::string mine = std::to_string(::getpid()) + "\n";
  for (const std::string& old : before) {
    SCOPED_TRACE(::testing::PrintToString(old));
    PipeTurn probe;  // made first, so that the file exists to be written into
    testutil::WriteFile(TurnFile(), old);
    PipeTurn holder;
    ASSERT_TRUE(holder.TryTake());
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(testutil::ReadFile(TurnFile()), mine);
    std::optional<TurnHolder> named = probe.Holder();
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->pid, ::getpid());
    EXPECT_EQ(named->name, ProcessName(::getpid()));
    holder.Release();
    EXPECT_FALSE(probe.Holder().has_value());
  }
}

// The turn is held, but what its file says is no holder: a figure that is no pid, a pid of no
// process, or of a live process that does not hold the lock (init, this test's parent). None is
// named; the holder is said to be unknown.
TEST_F(Turn, OnlyAProcessSeenToHoldTheTurnIsNamed) {
  PipeTurn probe;
  testutil::CrossSignal taken, release;
  testutil::ForkedChild keeper(
      [&] {
        PipeTurn turn;
        if (!turn.TryTake() || !turn.Held() || !taken.Post()) return 1;
        return release.Await() ? 0 : 2;
      },
      "the turn's holder");
  ASSERT_TRUE(taken.Await());
  std::optional<TurnHolder> real = probe.Holder();
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->pid, keeper.Pid()) << "the holder itself is named";
  const std::vector<std::string> claims = {
      "1\n", "-5\n", "0\n", "garbage\n", "99999999\n", std::to_string(::getppid()) + "\n",
      std::to_string(::getpid()) + "\n",  // opened it, but holds no lock on it
  };
  for (const std::string& claim : claims) {
    SCOPED_TRACE(::testing::PrintToString(claim));
    testutil::WriteFile(TurnFile(), claim);
    std::optional<TurnHolder> named = probe.Holder();
    ASSERT_TRUE(named.has_value()) << "the turn is held all the same";
    EXPECT_EQ(named->pid, 0);
  }
  ASSERT_TRUE(release.Post());
  EXPECT_EQ(keeper.Wait(), 0);
}

// Something else in the turn file's place in the user's own pipe directory: a link (to a file
// of the user's elsewhere, which stays as it was), a FIFO, an empty directory, another user's
// file. The turn file is made anew, and remotes take turns on it as ever; without turns they
// raced for the pipe and failed with the wrong words. A directory with something in it is
// refused by name.
TEST_F(Turn, WhatStandsInTheTurnFilesPlaceIsMadeAnew) {
  std::filesystem::create_directories(std::filesystem::path(TurnFile()).parent_path());
  ::chmod(std::filesystem::path(TurnFile()).parent_path().c_str(), 0700);
  const std::string elsewhere = (dir_.Path() / "mine").string();
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link", [&] { ::symlink(elsewhere.c_str(), TurnFile().c_str()); }},
      {"a FIFO", [] { ::mkfifo(TurnFile().c_str(), 0600); }},
      {"an empty directory", [] { std::filesystem::create_directory(TurnFile()); }},
      {"another user's file",
       [] {
         testutil::WriteFile(TurnFile(), "1\n");
         if (::geteuid() == 0) ::chown(TurnFile().c_str(), 65534, 65534);
         else ::chmod(TurnFile().c_str(), 0444);  // not ours to write: the same to a user
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(elsewhere, "untouched\n");
    std::filesystem::remove_all(TurnFile());
    c.make();
    PipeTurn first, second;
    EXPECT_EQ(first.Refusal(), "");
    ASSERT_TRUE(first.TryTake());
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(second.TryTake()) << "one turn at a time, on the one new file";
    struct stat st {};
    ASSERT_EQ(::lstat(TurnFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(testutil::ReadFile(elsewhere), "untouched\n");
    first.Release();
    EXPECT_TRUE(second.TryTake());
  }
  std::filesystem::remove_all(TurnFile());
  std::filesystem::create_directories(std::filesystem::path(TurnFile()) / "something");
  PipeTurn refused;
  EXPECT_EQ(refused.Refusal(), TurnFile() + " cannot be made anew: a directory is in its place");
}

// Remotes that wait together each get the turn, one at a time, as the one before lets go.
TEST_F(Turn, WaitersTakeTheTurnOneAfterTheOther) {
  constexpr int kWaiters = 16;
  PipeTurn first;
  ASSERT_TRUE(first.TryTake());
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::atomic<int> took{0};
  std::vector<std::future<bool>> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.push_back(std::async(std::launch::async, [&] {
      PipeTurn turn;
      if (TakeTurn(turn, kLong).has_value() || !turn.Held()) return false;
      int now = ++holding;
      most = std::max(most.load(), now);
      std::this_thread::sleep_for(1ms);  // long enough for another to slip in, were it let
      --holding;
      ++took;
      turn.Release();
      return true;
    }));
  }
  std::this_thread::sleep_for(50ms);  // let them block on the lock
  first.Release();
  for (auto& waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(kLong), std::future_status::ready) << "a waiter never got the turn";
    EXPECT_TRUE(waiter.get());
  }
  EXPECT_EQ(took.load(), kWaiters);
  EXPECT_EQ(most.load(), 1) << "two remotes held the turn at once";
}

// A holder (another process) that keeps the turn past the waiter's patience is named. The waiter
// sleeps on the lock meanwhile: its alarm wakes it a few times in its patience, where looking
// every few milliseconds would have woken it a hundred times. Its signal's handler and mask are
// as before once it gives up.
TEST_F(Turn, AWaiterNamesAHolderThatKeepsTheTurnTooLong) {
  testutil::CrossSignal taken, done;
  testutil::ForkedChild holder([&] {
    PipeTurn turn;
    if (!turn.TryTake() || !turn.Held()) return 1;
    taken.Post();
    done.Await(kLong);
    return 0;
  }, "the turn's holder");
  ASSERT_TRUE(taken.Await(kLong));

  struct sigaction before{};
  ASSERT_EQ(::sigaction(ThreadAlarm::Signal(), nullptr, &before), 0);
  sigset_t maskBefore, maskAfter;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &maskBefore);

  constexpr auto kPatience = 600ms;
  PipeTurn turn;
  long switches = VoluntarySwitchesOfThisThread();
  auto start = std::chrono::steady_clock::now();
  std::optional<TurnHolder> named = TakeTurn(turn, kPatience);
  auto waited = std::chrono::steady_clock::now() - start;
  switches = VoluntarySwitchesOfThisThread() - switches;
  EXPECT_FALSE(turn.Held());
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->pid, holder.Pid());
  EXPECT_GE(waited, kPatience) << "gave up before the holder had kept it for the patience";
  EXPECT_LT(switches, 40) << "the waiter kept waking up to look";

  struct sigaction after{};
  ASSERT_EQ(::sigaction(ThreadAlarm::Signal(), nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &maskAfter);
  EXPECT_EQ(sigismember(&maskAfter, ThreadAlarm::Signal()),
            sigismember(&maskBefore, ThreadAlarm::Signal()));

  done.Post();
  EXPECT_EQ(holder.Wait(), 0);
  // Let go, the turn is this process's at once.
  EXPECT_FALSE(TakeTurn(turn, kPatience).has_value());
  EXPECT_TRUE(turn.Held());
}

// While the turn passes from holder to holder, a waiter waits on, however long all of them keep it
// together; and another thread of the waiter's, busy in a blocking call of its own, is never cut
// short by the waiter's alarm.
TEST_F(Turn, AWaiterWaitsOnWhileTheTurnPassesAlong) {
  constexpr auto kPatience = 300ms;
  constexpr int kHolders = 4;
  testutil::CrossSignal handOver;
  // Each holder hands the turn to a child of its own, which names itself in the file, as the
  // watch of an unread tuning does; the turn is never free until the last one ends.
  testutil::ForkedChild holders([&] {
    PipeTurn turn;
    if (!turn.TryTake()) return 1;
    handOver.Post();
    for (int i = 1; i < kHolders; ++i) {
      std::this_thread::sleep_for(kPatience * 2 / 3);
      pid_t next = ::fork();
      if (next < 0) return 1;
      if (next > 0) ::_exit(0);
      turn.Claim();
    }
    std::this_thread::sleep_for(kPatience * 2 / 3);
    return 0;
  }, "the turn's first holder");
  ASSERT_TRUE(handOver.Await(kLong));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto reader = std::async(std::launch::async, [&] {
    char c = 0;
    return ::read(fds[0], &c, 1);  // cut short by a stray alarm, it would fail with EINTR
  });
  PipeTurn turn;
  std::optional<TurnHolder> named = TakeTurn(turn, kPatience);
  EXPECT_FALSE(named.has_value()) << "gave up on " << named->name << ", pid " << named->pid;
  EXPECT_TRUE(turn.Held());
  EXPECT_EQ(holders.Wait(), 0);
  ASSERT_EQ(::write(fds[1], "!", 1), 1);
  EXPECT_EQ(reader.get(), 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace fmremote
