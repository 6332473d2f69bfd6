// Ending what a test started: a stand-in X server that ignores SIGTERM is killed after the grace
// and its lock and socket removed, a lock that names another process is left alone, a child that
// is another's is waited for until it is gone, and a wait past its deadline says which child and
// what for.
#include "end_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "forked_child.h"
#include "process.h"
#include "testutil.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::EndChild;
using testutil::Ending;
using testutil::EndSteps;
using testutil::LeftBehind;

constexpr int kDisplay = 7;

// True once `pid` is no more, or a zombie no one here reaps.
bool Gone(pid_t pid) {
  const char state = testutil::ProcessState(pid);
  return state == '?' || state == 'Z';
}

// A stand-in for an X server, in a directory of the test's own: it writes its lock file (naming
// itself, or `lockOwner`), listens on its socket, says so, and then only waits for signals.
class StandInServer {
 public:
  StandInServer(const fs::path& root, bool ignoresTerm, pid_t lockOwner = 0)
      : files_(testutil::XServerFiles(kDisplay, root)) {
    fs::create_directories(files_.files.front().parent_path());
    testutil::CrossSignal ready;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) Serve(ignoresTerm, lockOwner, ready);
    ready_ = ready.Await();
  }
  ~StandInServer() {
    if (pid_ > 0 && !Gone(pid_)) {
      ::kill(pid_, SIGKILL);
      testutil::ReapWithin(pid_, 10s);
    }
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }
  const LeftBehind& Files() const { return files_; }
  bool FilesThere() const {
    return fs::exists(files_.lockFile) && fs::exists(fs::symlink_status(files_.files.front()));
  }
  // The X server's steps, in the test's directory, with a short grace.
  EndSteps Steps() const {
    EndSteps steps;
    steps.grace = 1s;
    steps.leftBehind = files_;
    return steps;
  }

 private:
  [[noreturn]] void Serve(bool ignoresTerm, pid_t lockOwner, testutil::CrossSignal& ready) {
    if (ignoresTerm) ::signal(SIGTERM, SIG_IGN);
    char lock[16];
    const int length = std::snprintf(lock, sizeof lock, "%10d\n", lockOwner > 0 ? lockOwner : ::getpid());
    std::FILE* out = std::fopen(files_.lockFile.c_str(), "w");
    if (out == nullptr || std::fwrite(lock, 1, static_cast<size_t>(length), out) != static_cast<size_t>(length) ||
        std::fclose(out) != 0)
      ::_exit(2);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, files_.files.front().c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0)
      ::_exit(3);
    ready.Post();
    for (;;) ::pause();
  }

  LeftBehind files_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct StandInCase {
  const char* name;
  bool ignoresTerm;
  bool locksForItself;  // false: the lock names another process (this test's)
};

void PrintTo(const StandInCase& c, std::ostream* out) { *out << c.name; }

class StandIn : public testing::TestWithParam<StandInCase> {
 protected:
  testutil::TempDir dir_;
};

// Killed after the grace when it ignores SIGTERM; its files removed only while the lock is its.
TEST_P(StandIn, IsEndedAndOnlyItsOwnFilesAreRemoved) {
  const StandInCase c = GetParam();
  StandInServer server(dir_.Path(), c.ignoresTerm, c.locksForItself ? 0 : ::getpid());
  ASSERT_TRUE(server.Ready());
  ASSERT_TRUE(server.FilesThere());

  const Ending ending = EndChild(server.Pid(), "the stand-in server", server.Steps());
  ASSERT_TRUE(ending.reaped);
  EXPECT_FALSE(ending.byItself);
  EXPECT_EQ(ending.killed, c.ignoresTerm);
  ASSERT_TRUE(WIFSIGNALED(ending.status));
  EXPECT_EQ(WTERMSIG(ending.status), c.ignoresTerm ? SIGKILL : SIGTERM);
  EXPECT_EQ(ending.removedFiles, c.locksForItself);
  EXPECT_EQ(server.FilesThere(), !c.locksForItself) << "the lock and socket of another are kept";
  EXPECT_EQ(fs::exists(server.Files().lockFile), !c.locksForItself);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StandIn,
    testing::Values(StandInCase{"IgnoresTermOwnLock", true, true},
                    StandInCase{"IgnoresTermOthersLock", true, false},
                    StandInCase{"TakesTermOwnLock", false, true},
                    StandInCase{"TakesTermOthersLock", false, false}),
    [](const testing::TestParamInfo<StandInCase>& info) { return std::string(info.param.name); });

// A death test ends its parent's server: it cannot reap it, so it waits until the server is a
// zombie, and then removes what the server left.
TEST(EndChild, WaitsForAnotherProcesssChildUntilItIsGone) {
  testutil::TempDir dir;
  StandInServer server(dir.Path(), true);
  ASSERT_TRUE(server.Ready());
  testutil::ForkedChild ender([&] {
    const Ending ending = EndChild(server.Pid(), "the parent's stand-in server", server.Steps());
    return ending.reaped && ending.killed && ending.removedFiles ? 0 : 1;
  });
  EXPECT_EQ(ender.Wait(), 0);
  const std::optional<int> status = testutil::ReapWithin(server.Pid(), 10s);
  ASSERT_TRUE(status.has_value()) << "the server is gone, left for its parent to reap";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_FALSE(server.FilesThere());
}

// A wait past its deadline says which child it was and what was waited for, and ends it.
TEST(WaitOrEnd, AChildPastTheDeadlineIsNamedAndEnded) {
  std::fflush(nullptr);
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    for (;;) ::pause();
  }
  testing::internal::CaptureStderr();
  const Ending ending = testutil::WaitOrEnd(sleeper, "the sleeper", "its exit", 100ms);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ending.byItself);
  EXPECT_TRUE(ending.reaped);
  EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == SIGTERM);
  EXPECT_NE(said.find("the sleeper (pid " + std::to_string(sleeper) +
                      "): still running after 100 ms of waiting for its exit"),
            std::string::npos)
      << said;
}

TEST(WaitOrEnd, AChildThatEndsInTimeIsReapedWithItsStatus) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) ::_exit(3);
  const Ending ending = testutil::WaitOrEnd(child, "the quick child", "its exit", 30s);
  EXPECT_TRUE(ending.byItself);
  EXPECT_FALSE(ending.killed);
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 3);
}

// A program that ignores SIGTERM, run plainly and as a terminal job (the signals go to the job,
// whose shell is the child reaped): End kills it, and nothing of it stays.
struct InputCase {
  const char* name;
  testutil::Input input;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class ProcessEnd : public testing::TestWithParam<InputCase> {};

TEST_P(ProcessEnd, KillsAProgramThatIgnoresSigterm) {
  testutil::Process program(
      {"sh", {"-c", "trap '' TERM; echo ready; exec sleep 600"}, {}, GetParam().input});
  ASSERT_TRUE(program.WaitForOutput("ready", 20s));
  const pid_t pid = program.Pid();
  const testutil::Finished end = program.End();
  EXPECT_FALSE(end.ended);
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_TRUE(testutil::WaitFor([&] { return Gone(pid); }, 10s)) << "the program itself is gone";
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProcessEnd,
                         testing::Values(InputCase{"Plain", testutil::Input::kNull},
                                         InputCase{"TerminalJob", testutil::Input::kTerminalJob}),
                         [](const testing::TestParamInfo<InputCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
