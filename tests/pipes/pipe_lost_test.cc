// A pipe outlives what happens to its directory: a server end whose socket, lock file or whole
// directory is removed or replaced makes them again, under the same handle and the same rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "dospipe_end.h"
#include "dospipe_testing.h"
#include "dossem.h"
#include "pipe_fixture.h"
#include "vidora_pipe_home.h"

namespace {

using namespace pipetest;
using PipeLost = PipeDirTest;
namespace fs = std::filesystem;

const std::string kRecord(9, '\0');

// The server end listening, no client.
HPIPE Listening() {
  HPIPE server = NULLHANDLE;
  EXPECT_EQ(Create(&server), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  return server;
}

// A client gets in, and the server takes it: the pipe works again.
::testing::AssertionResult Serves(HPIPE server) {
  HFILE client = NULLHANDLE;
  if (APIRET rc = Open(&client); rc != NO_ERROR)
    return ::testing::AssertionFailure() << "a client's open: " << rc;
  APIRET rc = DosConnectNPipe(server);
  std::string got;
  if (rc == NO_ERROR) rc = Write(client, kRecord);
  if (rc == NO_ERROR) rc = ReadSome(server, &got);
  DosClose(client);
  DosDisConnectNPipe(server);
  DosConnectNPipe(server);
  if (rc != NO_ERROR) return ::testing::AssertionFailure() << "the record: " << rc;
  if (got != kRecord) return ::testing::AssertionFailure() << "the record came as " << got.size();
  return ::testing::AssertionSuccess();
}

// The reconnect rule of a server whose pipe broke: disconnect, connect.
APIRET Relisten(HPIPE server) {
  EXPECT_EQ(DosDisConnectNPipe(server), NO_ERROR);
  return DosConnectNPipe(server);
}

struct Loss {
  const char* what;
  void (*make)(const fs::path& dir);  // the pipe directory; the pipe is BROOKTREE in it
};

// Every way the name goes, with the end listening: its next read and write say the pipe broke,
// disconnect and connect make it again under the same handle, and a client gets in.
TEST_F(PipeLost, EachLossIsMadeGoodByTheNextConnect) {
  const Loss losses[] = {
      {"the socket removed", [](const fs::path& d) { fs::remove(d / "BROOKTREE"); }},
      {"the socket replaced by a regular file",
       [](const fs::path& d) {
         std::ofstream(d / "other") << "x";
         fs::rename(d / "other", d / "BROOKTREE");
       }},
      {"the lock file removed", [](const fs::path& d) { fs::remove(d / "BROOKTREE.lock"); }},
      {"the whole directory removed", [](const fs::path& d) { fs::remove_all(d); }},
      {"the directory moved away and a new one put in its place",
       [](const fs::path& d) {
         fs::rename(d, d.string() + ".old");
         fs::create_directory(d);
         chmod(d.c_str(), 0700);
       }},
  };
  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.what);
    std::error_code ec;
    fs::remove_all(Dir(), ec);
    fs::remove_all(Dir().string() + ".old", ec);
    HPIPE server = Listening();
    loss.make(Dir());
    std::string bytes;
    EXPECT_EQ(Read(server, &bytes), ERROR_BROKEN_PIPE);
    EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);
    EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE) << "until it connects again";
    EXPECT_EQ(Relisten(server), ERROR_PIPE_NOT_CONNECTED);
    struct stat st {};
    ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(Dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(Write(server, kRecord), ERROR_PIPE_NOT_CONNECTED) << "listening again";
    ULONG pid = 0;
    EXPECT_EQ(PipeServerPid(kName, &pid), NO_ERROR);
    EXPECT_EQ(pid, static_cast<ULONG>(getpid()));
    HPIPE second = NULLHANDLE;
    EXPECT_EQ(Create(&second), ERROR_PIPE_BUSY) << "the lock is held again";
    EXPECT_TRUE(Serves(server));
    EXPECT_EQ(DosClose(server), NO_ERROR);
    EXPECT_EQ(Entries(Dir()), std::vector<std::string>{}) << "closing removes what it made";
  }
}

// Reads and writes look at the files at most once an interval (a link polls far more often than
// the files go); connecting always looks.
TEST_F(PipeLost, ReadsAndWritesLookAtMostOnceAnInterval) {
  os2::SetNameCheckInterval(std::chrono::hours(1));
  HPIPE server = Listening();
  std::string bytes;
  EXPECT_EQ(Read(server, &bytes), ERROR_PIPE_NOT_CONNECTED) << "the first one looks";
  fs::remove(SocketPath());
  EXPECT_EQ(Read(server, &bytes), ERROR_PIPE_NOT_CONNECTED) << "not again within the hour";
  EXPECT_EQ(Write(server, kRecord), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED) << "connecting looks";
  EXPECT_TRUE(fs::exists(SocketPath()));
  EXPECT_TRUE(Serves(server));
  DosClose(server);
}

// A remote that serves the pipe itself only connects while it waits: that alone makes it again.
TEST_F(PipeLost, ConnectAloneMakesItAgain) {
  HPIPE server = Listening();
  fs::remove_all(Dir());
  EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_TRUE(fs::exists(SocketPath()));
  EXPECT_TRUE(Serves(server));
  DosClose(server);
}

// Same rules as at the start: a directory that comes back refused stays refused, and nothing is
// made in it or behind it; once it is sound again, the next connect makes the pipe.
TEST_F(PipeLost, ADirectoryThatComesBackRefusedStaysRefused) {
  HPIPE server = Listening();
  fs::remove_all(Dir());
  fs::path elsewhere = Parent() / "elsewhere";
  fs::create_directory(elsewhere);
  chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, Dir());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);
    EXPECT_EQ(Relisten(server), ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  HFILE client;
  EXPECT_EQ(Open(&client), ERROR_ACCESS_DENIED);
  fs::remove(Dir());
  EXPECT_EQ(Relisten(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_TRUE(Serves(server));
  DosClose(server);
}

// $XDG_RUNTIME_DIR removed at logout: the directory cannot be made until its parent is back.
TEST_F(PipeLost, AParentThatGoesAndComesBack) {
  fs::path runtime = Parent() / "run";
  fs::create_directory(runtime);
  setenv(lumitune::kPipeDirectoryVariable, (runtime / "pipes").c_str(), 1);
  HPIPE server = Listening();
  fs::remove_all(runtime);
  EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Relisten(server), ERROR_PATH_NOT_FOUND);
  std::string bytes;
  EXPECT_EQ(Read(server, &bytes), ERROR_BROKEN_PIPE);
  fs::create_directory(runtime);
  EXPECT_EQ(Relisten(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_TRUE(Serves(server));
  DosClose(server);
}

// Someone else took the name meanwhile (a second server after the directory went): this end
// finds the pipe busy and leaves the other's files alone, even when it closes.
TEST_F(PipeLost, AnotherServerTookTheName) {
  HPIPE first = Listening();
  fs::remove_all(Dir());
  HPIPE second = Listening();
  EXPECT_EQ(Write(first, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Relisten(first), ERROR_PIPE_BUSY);
  EXPECT_EQ(Write(first, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(Serves(second));
  EXPECT_EQ(DosClose(first), NO_ERROR);
  EXPECT_TRUE(fs::exists(SocketPath())) << "the other's socket stays";
  EXPECT_TRUE(fs::exists(LockPath())) << "the other's lock file stays";
  EXPECT_TRUE(Serves(second));
  EXPECT_EQ(DosClose(second), NO_ERROR);
  EXPECT_EQ(Entries(Dir()), std::vector<std::string>{});
}

// While a client is attached the link goes on, whatever happens to the files; once the client
// has gone, listening for the next one makes them again.
TEST_F(PipeLost, AConnectedEndKeepsItsClientAndMakesThePipeAgainWhenItGoes) {
  HPIPE server;
  HFILE client;
  ASSERT_TRUE(Attach(&server, &client));
  fs::remove_all(Dir());
  EXPECT_EQ(Write(server, kRecord), NO_ERROR);
  std::string got;
  EXPECT_EQ(ReadSome(client, &got), NO_ERROR);
  EXPECT_EQ(Write(client, kRecord), NO_ERROR);
  EXPECT_EQ(ReadSome(server, &got), NO_ERROR);
  DosClose(client);
  EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Relisten(server), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_TRUE(fs::exists(LockPath()));
  EXPECT_TRUE(fs::exists(SocketPath()));
  HPIPE other;
  EXPECT_EQ(Create(&other), ERROR_PIPE_BUSY);
  EXPECT_TRUE(Serves(server));
  DosClose(server);
}

// An end whose socket someone replaced removes only its own files when it closes.
TEST_F(PipeLost, ClosingLeavesWhatReplacedItsFiles) {
  HPIPE server = Listening();
  std::ofstream(Dir() / "x") << "someone's";
  fs::rename(Dir() / "x", SocketPath());
  EXPECT_EQ(DosClose(server), NO_ERROR);
  EXPECT_EQ(Entries(Dir()), std::vector<std::string>{"BROOKTREE"});
}

// A semaphore tied to the handle follows it to the socket made again: the next client posts it.
TEST_F(PipeLost, ASemaphoreTiedToTheHandleFollowsItToTheNewSocket) {
  HEV sem = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, 0), NO_ERROR);
  HPIPE server = Listening();
  ASSERT_EQ(DosSetNPipeSem(server, sem, 0), NO_ERROR);
  fs::remove_all(Dir());
  EXPECT_EQ(Write(server, kRecord), ERROR_BROKEN_PIPE);
  EXPECT_EQ(Relisten(server), ERROR_PIPE_NOT_CONNECTED);
  ULONG posts = 0;
  DosResetEventSem(sem, &posts);
  HFILE client = NULLHANDLE;
  ASSERT_EQ(Open(&client), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem, 10000), NO_ERROR) << "a client arrived at the new socket";
  ASSERT_EQ(DosConnectNPipe(server), NO_ERROR);
  DosResetEventSem(sem, &posts);
  ASSERT_EQ(Write(client, kRecord), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem, 10000), NO_ERROR) << "and its bytes";
  DosClose(client);
  DosClose(server);
  DosCloseEventSem(sem);
}

}  // namespace
