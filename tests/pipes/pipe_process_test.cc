// Pipes between processes: a dead server's socket, the race to create, other users, SIGPIPE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "forked_child.h"
#include "pipe_fixture.h"
#include "unprivileged.h"

namespace {

using namespace pipetest;
using PipeProcesses = PipeDirTest;

const std::string kRecord(9, '\0');

using Child = testutil::ForkedChild;
using Signal = testutil::CrossSignal;

TEST_F(PipeProcesses, ADeadServersSocketIsTakenOver) {
  Child dead([] {
    HPIPE server;
    if (Create(&server) != NO_ERROR) return 1;
    if (DosConnectNPipe(server) != ERROR_PIPE_NOT_CONNECTED) return 2;
    return 0;  // exits with the pipe open: its socket and lock file stay behind
  });
  ASSERT_EQ(dead.Wait(), 0);
  ASSERT_TRUE(std::filesystem::exists(SocketPath()));
  ASSERT_TRUE(std::filesystem::exists(LockPath()));

  HFILE client;
  EXPECT_EQ(Open(&client), ERROR_FILE_NOT_FOUND) << "a socket nobody serves is no pipe";
  HPIPE server;
  ASSERT_EQ(Create(&server), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR);
  DosClose(client);
  DosClose(server);
}

TEST_F(PipeProcesses, ALiveServerElsewhereKeepsThePipe) {
  Signal listening, done;
  Child owner([&] {
    HPIPE server;
    if (Create(&server) != NO_ERROR) return 1;
    DosConnectNPipe(server);
    listening.Post();
    done.Await();
    return 0;
  });
  ASSERT_TRUE(listening.Await());
  HPIPE second;
  EXPECT_EQ(Create(&second), ERROR_PIPE_BUSY);
  EXPECT_TRUE(std::filesystem::exists(SocketPath())) << "the failed create left the pipe be";
  HFILE client;
  EXPECT_EQ(Open(&client), NO_ERROR);
  DosClose(client);
  done.Post();
  EXPECT_EQ(owner.Wait(), 0);
}

// A process that forks while the server listens holds a copy of the listening socket until it
// execs or ends (a host starting a program, say). Once the server has its client, a second
// client must be told the pipe is busy, not be queued at that copy, where nobody will ever
// accept it.
TEST_F(PipeProcesses, AForkedCopyOfTheListenerTakesNoClient) {
  HPIPE server;
  ASSERT_EQ(Create(&server), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  Signal done;
  Child holder([&] { return done.Await() ? 0 : 1; });  // keeps the copy until told
  HFILE first;
  ASSERT_EQ(Open(&first), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  HFILE second = NULLHANDLE;
  EXPECT_EQ(Open(&second), ERROR_PIPE_BUSY);
  if (second != NULLHANDLE) DosClose(second);
  done.Post();
  EXPECT_EQ(holder.Wait(), 0);
  DosClose(first);
  DosClose(server);
}

TEST_F(PipeProcesses, RacingProcessesMakeOneServer) {
  constexpr int kRacers = 8;
  Signal go;
  std::vector<std::unique_ptr<Child>> racers;
  Signal finish;
  for (int i = 0; i < kRacers; ++i) {
    racers.push_back(std::make_unique<Child>([&] {
      go.Await();
      HPIPE server;
      APIRET rc = Create(&server);
      if (rc == NO_ERROR) DosConnectNPipe(server);
      finish.Await();  // every racer holds what it got until all have tried
      return rc == NO_ERROR ? 0 : rc == ERROR_PIPE_BUSY ? 1 : 2;
    }));
  }
  for (int i = 0; i < kRacers; ++i) go.Post();
  // Wait until the winner listens, then let them all go.
  HFILE client = NULLHANDLE;
  for (int i = 0; i < 5000 && Open(&client) != NO_ERROR; ++i) usleep(1000);
  EXPECT_NE(client, NULLHANDLE);
  DosClose(client);
  usleep(100 * 1000);
  for (int i = 0; i < kRacers; ++i) finish.Post();
  int servers = 0, busy = 0;
  for (auto& racer : racers) {
    int code = racer->Wait();
    servers += code == 0;
    busy += code == 1;
  }
  EXPECT_EQ(servers, 1);
  EXPECT_EQ(busy, kRacers - 1);
}

TEST_F(PipeProcesses, RacingThreadsNeverShareThePipe) {
  // Creating and closing over and over: a closing server removes the lock file, and a racer that
  // locked the removed file must not count as a second server.
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::atomic<int> holders{0}, most{0}, wins{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        HPIPE server;
        APIRET rc = Create(&server);
        if (rc != NO_ERROR) {
          EXPECT_EQ(rc, ERROR_PIPE_BUSY);
          continue;
        }
        int now = ++holders;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++wins;
        std::this_thread::yield();
        --holders;
        DosClose(server);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_GT(wins.load(), 0);
  EXPECT_EQ(Entries(Dir()), std::vector<std::string>{});
}

// As root, a child that runs as a user no account has plays the other user. Its file-system uid
// stays root so that it can reach the private directory at all: the layer's own check is what
// is under test. A suite run by a user has no second user to play: those tests say so and skip.
uid_t Stranger() { return testutil::UnusedId(); }

bool BecomeStranger() {
  uid_t id = Stranger();
  if (setgroups(0, nullptr) != 0 || setresgid(id, id, 0) != 0 || setresuid(id, id, 0) != 0)
    return false;
  setfsuid(0);
  return setfsuid(static_cast<uid_t>(-1)) == 0 && geteuid() == id;
}

sockaddr_un AddressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

TEST_F(PipeProcesses, AClientOfAnotherUserIsDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root: run the suite as root too";
  HPIPE server;
  ASSERT_EQ(Create(&server), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  Signal connected, checked;
  Child stranger([&] {
    if (!BecomeStranger()) return 10;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = AddressOf(SocketPath());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 11;
    send(fd, "\x02\x00\x00\x00\x00\x00\x00\x59\x40", 9, MSG_NOSIGNAL);
    connected.Post();
    timeval patience{10, 0};  // a server that never drops it fails the test, not hangs it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char c;
    ssize_t n = recv(fd, &c, 1, 0);  // the server's drop ends this
    bool timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    checked.Await();
    return timedOut ? 13 : n <= 0 ? 0 : 12;
  });
  ASSERT_TRUE(connected.Await());
  std::string got;
  EXPECT_EQ(Read(server, &got), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(got, "") << "not one byte from the stranger";
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  checked.Post();
  int code = stranger.Wait();
  ASSERT_NE(code, 10) << "cannot switch to uid " << Stranger();
  EXPECT_NE(code, 13) << "the server never dropped the stranger's connection";
  EXPECT_EQ(code, 0);
  // The pipe still listens for its own user.
  HFILE client;
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), NO_ERROR);
  DosClose(client);
  DosClose(server);
}

TEST_F(PipeProcesses, AServerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root: run the suite as root too";
  std::string path;
  ASSERT_EQ(PipeSocketPath(kName, &path), NO_ERROR);
  Signal listening, done;
  Child stranger([&] {
    if (!BecomeStranger()) return 10;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = AddressOf(SocketPath());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 11;
    if (listen(fd, 4) != 0) return 12;
    listening.Post();
    done.Await();
    return 0;
  });
  ASSERT_TRUE(listening.Await());
  HFILE client = 3;
  EXPECT_EQ(Open(&client), ERROR_ACCESS_DENIED);
  EXPECT_EQ(client, NULLHANDLE);
  done.Post();
  int code = stranger.Wait();
  ASSERT_NE(code, 10) << "cannot switch to uid " << Stranger();
  EXPECT_EQ(code, 0);
}

TEST_F(PipeProcesses, APeerThatGoesNeverRaisesSigpipe) {
  signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test's process
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  ASSERT_EQ(DosClose(client), NO_ERROR);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);

  // And the other way round: the server's process dies under its client.
  ASSERT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  ASSERT_EQ(DosClose(server), NO_ERROR);
  Signal listening;
  Child owner([&] {
    HPIPE h;
    if (Create(&h) != NO_ERROR) return 1;
    DosConnectNPipe(h);
    listening.Post();
    for (int i = 0; i < 5000 && DosConnectNPipe(h) != NO_ERROR; ++i) usleep(1000);
    return 0;  // dies with the client attached
  });
  ASSERT_TRUE(listening.Await());
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(owner.Wait(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Write(client, kRecord), ERROR_BROKEN_PIPE);
  DosClose(client);
}

}  // namespace
