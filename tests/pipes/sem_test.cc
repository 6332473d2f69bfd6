// Event semaphores and pipes tied to them: every return code, and what posts a tied semaphore in
// either role, with real sockets and real threads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "dossem.h"
#include "npipe_watch.h"
#include "pipe_fixture.h"
#include "process.h"
#include "wait_for.h"

namespace {

using namespace pipetest;
using namespace std::chrono_literals;

constexpr ULONG kLong = 10000;  // ms: what a wait that must end is given, however loaded CI is
// A passing quiet check always spends this whole time, so it is kept short, while a wait given
// kLong returns as soon as its post comes.
constexpr ULONG kQuiet = 100;   // ms: how long a wait that must not end is watched

// What `call` returns when the process has no descriptor left: every one up to a low limit is
// taken, the limit lowered to it, and both given back after the call.
template <typename Call>
APIRET WithoutDescriptors(Call call) {
  rlimit saved{};
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process may
  // raise the soft one again afterwards.
  rlimit low = saved;
  low.rlim_cur = 64;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  // With the limit at 64, open can hand out numbers 0 to 63 only. The loop fills whichever of
  // these are free and ends at the first failure, so the call under test starts with none left.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  APIRET rc = call();
  // The result is already held in rc, and the descriptors go back before the caller checks it, so
  // the checks and any failure report run under normal conditions.
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  return rc;
}

// A semaphore for one test, closed at its end.
class Sem {
 public:
  explicit Sem(BOOL32 posted = 0) { EXPECT_EQ(DosCreateEventSem(nullptr, &hev_, 0, posted), NO_ERROR); }
  ~Sem() {
    if (hev_ != NULLHANDLE) DosCloseEventSem(hev_);
  }
  HEV get() const { return hev_; }
  ULONG Reset() const {
    ULONG count = 0;
    DosResetEventSem(hev_, &count);
    return count;
  }

 private:
  HEV hev_ = NULLHANDLE;
};

TEST(EventSem, CreateCodes) {
  HEV hev = 99;
  EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateEventSem(nullptr, &hev, 0x10, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\LINK", &hev, 0, 0), ERROR_INVALID_NAME);
  EXPECT_EQ(hev, NULLHANDLE);
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), NO_ERROR);
  EXPECT_NE(hev, NULLHANDLE);
  HEV posted = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &posted, 0, 1), NO_ERROR);
  EXPECT_NE(posted, hev);
  ULONG count = 7;
  EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET) << "created reset";
  EXPECT_EQ(count, 0u) << "created reset";
  EXPECT_EQ(DosResetEventSem(posted, &count), NO_ERROR);
  EXPECT_EQ(count, 1u) << "created posted";
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(posted), NO_ERROR);
}

TEST(EventSem, OutOfDescriptorsIsTooManyHandles) {
  // Preset so that the last check shows the failed create wrote a null handle. The lambda only
  // makes the call; its result is judged once descriptors are available again.
  HEV hev = 5;
  APIRET rc = WithoutDescriptors([&] { return DosCreateEventSem(nullptr, &hev, 0, 0); });
  EXPECT_EQ(rc, ERROR_TOO_MANY_HANDLES);
  EXPECT_EQ(hev, NULLHANDLE);
}

TEST(EventSem, PostResetQueryCodes) {
  Sem sem;
  ULONG count = 9;
  EXPECT_EQ(DosResetEventSem(sem.get(), &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosPostEventSem(sem.get()), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(sem.get()), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosPostEventSem(sem.get()), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosResetEventSem(sem.get(), &count), NO_ERROR);
  EXPECT_EQ(count, 3u) << "every post counts";
  EXPECT_EQ(DosResetEventSem(sem.get(), &count), ERROR_ALREADY_RESET) << "a reset takes them all";
  EXPECT_EQ(DosResetEventSem(sem.get(), nullptr), ERROR_INVALID_PARAMETER);

  for (ULONG i = 0; i < 65535; ++i) DosPostEventSem(sem.get());
  EXPECT_EQ(DosPostEventSem(sem.get()), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(sem.Reset(), 65535u);
}

TEST(EventSem, AClosedOrUnknownSemaphoreIsAnInvalidHandle) {
  HEV hev = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, 0), NO_ERROR);
  ASSERT_EQ(DosCloseEventSem(hev), NO_ERROR);
  ULONG count = 0;
  for (HEV bad : {hev, HEV{NULLHANDLE}, HEV{0xDEAD}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DosCloseEventSem(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosPostEventSem(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosResetEventSem(bad, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWaitEventSem(bad, 0), ERROR_INVALID_HANDLE);
  }
}

TEST(EventSem, WaitCodes) {
  Sem sem;
  EXPECT_EQ(DosWaitEventSem(sem.get(), SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  EXPECT_EQ(DosWaitEventSem(sem.get(), 20), ERROR_TIMEOUT);
  DosPostEventSem(sem.get());
  EXPECT_EQ(DosWaitEventSem(sem.get(), SEM_IMMEDIATE_RETURN), NO_ERROR);
  // An indefinite wait can return here only because the earlier wait left the semaphore posted.
  EXPECT_EQ(DosWaitEventSem(sem.get(), SEM_INDEFINITE_WAIT), NO_ERROR) << "posted until reset";
  EXPECT_EQ(sem.Reset(), 1u) << "a wait takes nothing";
  EXPECT_EQ(DosWaitEventSem(sem.get(), 0), ERROR_TIMEOUT);
}

TEST(EventSem, APostWakesEveryWaiterAndABusySemaphoreStaysOpen) {
  Sem sem;
  constexpr int kWaiters = 3;
  std::atomic<pid_t> tids[kWaiters] = {};
  std::vector<std::future<APIRET>> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.push_back(std::async(std::launch::async, [&, i] {
      tids[i] = ::gettid();
      return DosWaitEventSem(sem.get(), SEM_INDEFINITE_WAIT);
    }));
  }
  // A waiter is counted once it is inside its wait. Every waiter asleep at once, while this
  // thread holds nothing, means none is asleep on the semaphore's lock: all are counted, and a
  // close now is refused. (A close before that may rightly go through.)
  ASSERT_TRUE(testutil::WaitFor([&] {
    for (auto& tid : tids)
      if (tid == 0 || testutil::ThreadState(::getpid(), tid) != 'S') return false;
    return true;
  })) << "the waiters never all slept";
  EXPECT_EQ(DosCloseEventSem(sem.get()), ERROR_SEM_BUSY) << "closed under its waiters";
  EXPECT_EQ(DosPostEventSem(sem.get()), NO_ERROR);
  for (auto& waiter : waiters) EXPECT_EQ(waiter.get(), NO_ERROR);
}

// ---- pipes tied to a semaphore ----

using TiedPipe = PipeDirTest;

TEST_F(TiedPipe, SetCodes) {
  Sem sem;
  HPIPE server = NULLHANDLE;
  ASSERT_EQ(Create(&server), NO_ERROR);
  // The two bad arguments have different codes: an unknown pipe handle is an invalid handle, an
  // unknown semaphore is one not found.
  EXPECT_EQ(DosSetNPipeSem(0xBEEF, sem.get(), 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetNPipeSem(server, 0xBEEF, 0), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosSetNPipeSem(server, sem.get(), 1), NO_ERROR) << "before it listens, too";
  EXPECT_EQ(DosSetNPipeSem(server, sem.get(), 2), NO_ERROR) << "tied again";
  DosClose(server);
  EXPECT_EQ(DosSetNPipeSem(server, sem.get(), 0), ERROR_INVALID_HANDLE);
}

// The server's side: a client arriving, its bytes, its going; once each taken, quiet again.
TEST_F(TiedPipe, ServerEndIsPostedByAClientItsBytesAndItsGoing) {
  Sem sem;
  HPIPE server = NULLHANDLE;
  ASSERT_EQ(Create(&server), NO_ERROR);
  // Tied before the pipe listens, so the arrival of the very first client is covered too.
  ASSERT_EQ(DosSetNPipeSem(server, sem.get(), 0), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT) << "nobody there";

  HFILE client = NULLHANDLE;
  ASSERT_EQ(Open(&client), NO_ERROR);
  // The post comes from the client's open alone, before the server has taken it with
  // DosConnectNPipe.
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "a client arrived";
  EXPECT_EQ(sem.Reset(), 1u);
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT) << "taken, and nothing sent";

  ASSERT_EQ(Write(client, "ninebytes"), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "bytes to read";
  sem.Reset();
  // Unread bytes post again after a reset, so even a wait of zero succeeds. A reader that resets
  // first and reads later therefore loses no wake-up.
  EXPECT_EQ(DosWaitEventSem(sem.get(), 0), NO_ERROR) << "still there to read";
  sem.Reset();
  std::string got;
  ASSERT_EQ(Read(server, &got), NO_ERROR);
  // The semaphore was reset while the bytes were still unread, yet it is quiet now: reading them
  // took away the reason to post.
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT) << "read";
  ASSERT_EQ(Write(server, "answer"), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT) << "our own writes post nothing";

  DosClose(client);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "the client went";
  sem.Reset();
  // Unlike unread bytes, a hang-up does not post again after a reset, so a server that has not yet
  // disconnected is not woken over and over.
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT) << "a hang-up posts once";

  // The tie follows the handle to its next listening socket and client.
  DosDisConnectNPipe(server);
  // The same handle listens again with no new call to DosSetNPipeSem, so the posts below can come
  // only from the tie made at the start.
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "the next client";
  sem.Reset();
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  DosClose(client);
  // The single hang-up post is available anew for each client: the earlier client used its own,
  // and this one still posts.
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "and its going, once more";
  DosClose(server);
}

// The client's side: the server's bytes, and the server going, with bytes still unread.
TEST_F(TiedPipe, ClientEndIsPostedByTheServersBytesAndItsGoing) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  Sem sem;
  ASSERT_EQ(DosSetNPipeSem(client, sem.get(), 0), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT);
  ASSERT_EQ(Write(server, "presence!"), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR);
  sem.Reset();
  // Closed with nine bytes unread at the client, so two reasons to post exist at once: the bytes
  // and the hang-up.
  DosClose(server);
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "gone, its bytes unread";
  sem.Reset();
  EXPECT_EQ(DosWaitEventSem(sem.get(), 0), NO_ERROR) << "the bytes it left still post";
  sem.Reset();
  std::string got;
  EXPECT_EQ(Read(client, &got), NO_ERROR);
  EXPECT_EQ(got, "presence!");
  // The reset came before the read and the bytes are now gone, so this post can only be the
  // hang-up, held back until the data was drained.
  EXPECT_EQ(DosWaitEventSem(sem.get(), kLong), NO_ERROR) << "then its going, once";
  sem.Reset();
  EXPECT_EQ(DosWaitEventSem(sem.get(), kQuiet), ERROR_TIMEOUT);
  // The broken pipe is reported only after the bytes sent before the close have been delivered.
  EXPECT_EQ(Read(client, &got), ERROR_BROKEN_PIPE);
  DosClose(client);
}

// A waiter on another thread is woken by the bytes, not by its time-out.
TEST_F(TiedPipe, BytesWakeAWaiterOnAnotherThread) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  Sem sem;
  ASSERT_EQ(DosSetNPipeSem(server, sem.get(), 0), NO_ERROR);
  auto waiter = std::async(std::launch::async, [&] { return DosWaitEventSem(sem.get(), SEM_INDEFINITE_WAIT); });
  // Still waiting after 50 ms shows that nothing posted early. As the wait has no time-out, only
  // the write below can end it.
  ASSERT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  ASSERT_EQ(Write(client, "x"), NO_ERROR);
  EXPECT_EQ(waiter.get(), NO_ERROR);
  DosClose(client);
  DosClose(server);
}

TEST_F(TiedPipe, ATieMovesAndGoesWithItsHandleOrSemaphore) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  Sem first, second;
  ASSERT_EQ(DosSetNPipeSem(server, first.get(), 0), NO_ERROR);
  // The second tie replaces the first rather than adding to it.
  ASSERT_EQ(DosSetNPipeSem(server, second.get(), 0), NO_ERROR);
  ASSERT_EQ(Write(client, "x"), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(second.get(), kLong), NO_ERROR);
  // Checked after the second semaphore was posted, so the byte has certainly been noticed by then
  // and the silence here means something.
  EXPECT_EQ(DosWaitEventSem(first.get(), kQuiet), ERROR_TIMEOUT) << "one semaphore per handle";

  HEV third = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &third, 0, 0), NO_ERROR);
  ASSERT_EQ(DosSetNPipeSem(client, third, 0), NO_ERROR);
  // A tie does not make a semaphore busy as a waiter does: the close succeeds and the client's tie
  // goes with it.
  ASSERT_EQ(DosCloseEventSem(third), NO_ERROR);
  PIPESEMSTATE records[4];
  EXPECT_EQ(DosQueryNPipeSemState(third, records, sizeof records), ERROR_SEM_NOT_FOUND);
  DosClose(server);
  // Reset after the server is closed, with the byte "x" never read. Had the tie survived, that
  // byte would post the semaphore again.
  second.Reset();
  EXPECT_EQ(DosWaitEventSem(second.get(), kQuiet), ERROR_TIMEOUT) << "the handle took its tie";
  DosClose(client);
}

TEST_F(TiedPipe, QueryStateCodesAndRecords) {
  Sem sem;
  PIPESEMSTATE records[8] = {};
  EXPECT_EQ(DosQueryNPipeSemState(sem.get(), nullptr, sizeof records), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryNPipeSemState(0xBEEF, records, sizeof records), ERROR_SEM_NOT_FOUND);
  ASSERT_EQ(DosQueryNPipeSemState(sem.get(), records, sizeof records), NO_ERROR);
  EXPECT_EQ(records[0].fStatus, NPSS_EOI) << "nothing tied";

  HPIPE server = NULLHANDLE;
  ASSERT_EQ(Create(&server), NO_ERROR);
  ASSERT_EQ(DosSetNPipeSem(server, sem.get(), 7), NO_ERROR);
  ASSERT_EQ(DosQueryNPipeSemState(sem.get(), records, sizeof records), NO_ERROR);
  // A tied end without a peer still gets a record, and the key passed when it was tied tells the
  // caller which handle it is about.
  EXPECT_EQ(records[0].fStatus, NPSS_CLOSE) << "no client";
  EXPECT_EQ(records[0].usKey, 7);
  EXPECT_EQ(records[1].fStatus, NPSS_EOI);

  DosConnectNPipe(server);
  HFILE client = NULLHANDLE;
  ASSERT_EQ(Open(&client), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  ASSERT_EQ(DosSetNPipeSem(client, sem.get(), 8), NO_ERROR);
  ASSERT_EQ(Write(client, "123456789"), NO_ERROR);
  // One end can fill two records. Here the server has one for data and one for room, the client
  // one for room only as nothing was sent to it, and the end mark makes four, with the server
  // first as it was tied first.
  ASSERT_EQ(DosQueryNPipeSemState(sem.get(), records, sizeof records), NO_ERROR);
  // The server: 9 bytes to read, and all its room. The client: less room while they are unread.
  EXPECT_EQ(records[0].fStatus, NPSS_RDATA);
  EXPECT_EQ(records[0].usKey, 7);
  EXPECT_EQ(records[0].usAvail, 9);
  EXPECT_EQ(records[1].fStatus, NPSS_WSPACE);
  EXPECT_EQ(records[1].usAvail, 4096);
  EXPECT_EQ(records[2].fStatus, NPSS_WSPACE);
  EXPECT_EQ(records[2].usKey, 8);
  EXPECT_LT(records[2].usAvail, 4096);
  EXPECT_EQ(records[3].fStatus, NPSS_EOI);
  // Room for two records where four are needed is an error, not a shortened list.
  EXPECT_EQ(DosQueryNPipeSemState(sem.get(), records, 2 * sizeof(PIPESEMSTATE)),
            ERROR_BUFFER_OVERFLOW);

  std::string got;
  ASSERT_EQ(Read(server, &got), NO_ERROR);
  ASSERT_EQ(DosQueryNPipeSemState(sem.get(), records, sizeof records), NO_ERROR);
  // With its data read the server has only the room record left, so the client's moves up from
  // index 2 to index 1.
  EXPECT_EQ(records[0].fStatus, NPSS_WSPACE);
  EXPECT_EQ(records[1].fStatus, NPSS_WSPACE);
  EXPECT_EQ(records[1].usAvail, 4096) << "all read";
  DosClose(server);
  ASSERT_EQ(DosQueryNPipeSemState(sem.get(), records, sizeof records), NO_ERROR);
  // Closing the server removed its tie and its records, so the client is now first, marked as
  // having no peer.
  EXPECT_EQ(records[0].fStatus, NPSS_CLOSE) << "the server went";
  EXPECT_EQ(records[0].usKey, 8);
  EXPECT_EQ(records[1].fStatus, NPSS_EOI);
  DosClose(client);
}

}  // namespace

namespace {

using WaitPipe = pipetest::PipeDirTest;

TEST_F(WaitPipe, EndsWhenAServerBeginsToListenAndOnlyThen) {
  EXPECT_EQ(DosWaitNPipe(pipetest::kName, 0), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(DosWaitNPipe(pipetest::kName, kQuiet), ERROR_SEM_TIMEOUT) << "no server";
  HPIPE server = NULLHANDLE;
  auto waiter = std::async(std::launch::async, [] { return DosWaitNPipe(pipetest::kName, kLong); });
  ASSERT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  ASSERT_EQ(pipetest::Create(&server), NO_ERROR);
  // Creating the pipe is not enough: the wait ends only once the server's first DosConnectNPipe
  // makes it listen.
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "created, not yet listening";
  DosConnectNPipe(server);
  EXPECT_EQ(waiter.get(), NO_ERROR);
  // The wait looks for the start of listening, not for the state, so a server that was already
  // listening does not end it.
  EXPECT_EQ(DosWaitNPipe(pipetest::kName, kQuiet), ERROR_SEM_TIMEOUT) << "listening since before";

  HFILE client = NULLHANDLE;
  ASSERT_EQ(pipetest::Open(&client), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  DosClose(client);
  // The client has gone but the server has not yet disconnected, so this wait begins while the
  // pipe is not listening and sees the next start.
  waiter = std::async(std::launch::async, [] { return DosWaitNPipe(pipetest::kName, kLong); });
  ASSERT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  DosDisConnectNPipe(server);
  DosConnectNPipe(server);
  EXPECT_EQ(waiter.get(), NO_ERROR) << "listening again for the next client";
  DosClose(server);
}

// A watch kept between waits misses no server: one that began to listen (or listened again for
// its next client) while nobody waited is seen at the next wait, at once.
TEST_F(WaitPipe, ALastingWatchSeesAServerThatBeganBetweenItsWaits) {
  HPIPE server = NULLHANDLE;
  ASSERT_EQ(pipetest::Create(&server), NO_ERROR);
  os2::NPipeWatch watch(pipetest::kName);
  EXPECT_EQ(watch.Wait(0), ERROR_SEM_TIMEOUT) << "created, not yet listening";
  DosConnectNPipe(server);
  EXPECT_EQ(watch.Wait(0), NO_ERROR) << "began to listen before this wait";
  EXPECT_EQ(watch.Wait(kQuiet), ERROR_SEM_TIMEOUT) << "seen once";

  HFILE client = NULLHANDLE;
  ASSERT_EQ(pipetest::Open(&client), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  DosClose(client);
  DosDisConnectNPipe(server);
  DosConnectNPipe(server);
  EXPECT_EQ(watch.Wait(0), NO_ERROR) << "listened again for its next client";
  DosClose(server);

  os2::NPipeWatch refused("\\PIPE\\a/b");
  EXPECT_EQ(refused.Wait(0), ERROR_PATH_NOT_FOUND) << "as DosWaitNPipe says it";
}

TEST_F(WaitPipe, NameAndDirectoryCodes) {
  EXPECT_EQ(DosWaitNPipe(nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosWaitNPipe("\\PIPE\\a/b", 0), ERROR_PATH_NOT_FOUND);
  std::filesystem::create_directory(Dir());
  // The directory is made by hand and opened to everyone to show that the wait applies a check on
  // permissions. They are put back afterwards so that the next call gets as far as the length of
  // the name.
  std::filesystem::permissions(Dir(), std::filesystem::perms::all);
  EXPECT_EQ(DosWaitNPipe(pipetest::kName, 0), ERROR_ACCESS_DENIED) << "a directory open to all";
  std::filesystem::permissions(Dir(), std::filesystem::perms::owner_all);
  std::string longName = "\\PIPE\\" + std::string(200, 'N');
  EXPECT_EQ(DosWaitNPipe(longName.c_str(), 0), ERROR_FILENAME_EXCED_RANGE);

  // The same shortage has another code here than for a semaphore, where creating one gives
  // ERROR_TOO_MANY_HANDLES.
  EXPECT_EQ(WithoutDescriptors([] { return DosWaitNPipe(pipetest::kName, 0); }),
            ERROR_TOO_MANY_OPEN_FILES);
}

}  // namespace
