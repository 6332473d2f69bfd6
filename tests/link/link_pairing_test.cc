// Two real hosts of one user on one pipe: the second module joins the first's pipe as its client.
// Each presence record reaches the other module and is read at once, but neither answers it:
// each sends its own once a second, so the pair costs what two idle links cost.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dospipe_lock.h"
#include "process.h"
#include "testutil.h"
#include "vidora_pipe_home.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::Process;

const std::string kSent = "\x8F\xAE\xE1\xAB\xA0\xAD\xAE: ";

std::unique_ptr<Process> HostIn(const fs::path& cwd, const fs::path& pipeDir) {
  // A key the module ignores keeps the host running until it is stopped.
  testutil::Command command(HOST_PATH, {"--plugin", FMBRIDGE_PATH, "--keys", "x"}, cwd);
  command.env = {{lumitune::kPipeDirectoryVariable, pipeDir.string()}};
  return std::make_unique<Process>(command);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LinkPairing, TwoModulesOnOnePipeEachSendOnePresenceRecordASecond) {
  testutil::TempPipeCwd dir;
  fs::path a = dir.Path() / "a", b = dir.Path() / "b";
  fs::create_directory(a);
  fs::create_directory(b);
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Process> first = HostIn(a, dir.PipeDir());
  ASSERT_TRUE(testutil::WaitFor([&] { return fs::exists(dir.PipeDir() / "BROOKTREE"); }));
  std::unique_ptr<Process> second = HostIn(b, dir.PipeDir());
  ASSERT_TRUE(testutil::WaitFor([&] {
    return testutil::ReadFile(b / "pipe.log").find("DosOpen [0]") != std::string::npos;
  })) << "the second module joins the first's pipe";
  ASSERT_TRUE(first->WaitForOutput("PIPE: Lumitune on-line\n", 10s)) << "the first hears the second";
  ASSERT_TRUE(second->WaitForOutput("PIPE: Lumitune on-line\n", 10s)) << "and the second the first";
  // A few seconds of the two together: what they do over them is counted, not timed.
  std::this_thread::sleep_for(4s);
  for (Process* host : {second.get(), first.get()}) {
    ::kill(host->Pid(), SIGTERM);
    EXPECT_EQ(host->Wait(10s).exitCode, 0);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A beat a second over each module's life, the attach's own record, and the beats that the
  // connection's first bytes and its end each brought forward once.
  size_t most = static_cast<size_t>(std::ceil(seconds)) + 4;

  std::string logA = testutil::ReadFile(a / "pipe.log"), logB = testutil::ReadFile(b / "pipe.log");
  size_t sentA = Occurrences(logA, kSent), sentB = Occurrences(logB, kSent);
  EXPECT_LE(sentA, most) << "presence writes of the serving module over " << seconds << " s";
  EXPECT_LE(sentB, most) << "presence writes of the joining module over " << seconds << " s";
  EXPECT_GE(sentB, 5u) << "the second module's link beat all along";
  // Each heard the other: no more records than the other sent, and no answer to any.
  size_t heardA = Occurrences(logA, "Lumitune on-line\r\n");
  size_t heardB = Occurrences(logB, "Lumitune on-line\r\n");
  EXPECT_GE(heardA, 3u);
  EXPECT_GE(heardB, 3u);
  EXPECT_LE(heardA, sentB);
  EXPECT_LE(heardB, sentA);
  EXPECT_LE(Occurrences(first->Out(), "PIPE: Lumitune on-line\n"), sentB);
  EXPECT_LE(Occurrences(second->Out(), "PIPE: Lumitune on-line\n"), sentA);
}

// The pipe's lock names the serving process.
pid_t ServingPid(const fs::path& pipeDir) { return os2::ServerLockPid(pipeDir / "BROOKTREE.lock"); }

// `log` has `lines` in this order, each after the one before, from `from` on.
bool InOrder(const std::string& log, const std::vector<std::string>& lines, size_t from = 0) {
  for (const std::string& line : lines) {
    from = log.find(line, from);
    if (from == std::string::npos) return false;
    from += line.size();
  }
  return true;
}

// Two modules on one pipe, the serving one restarted, in both orders the race can take: the
// restarted module creating the pipe before the other, which finds it held (the other stopped
// meanwhile); and the other serving first while the restarted one, started early, found the
// pipe held by both (and was stopped until the other served). Whichever lost could be neither server nor client, and stayed so for good:
// now it attaches again at its next beat, and the two hear each other.
TEST(LinkPairing, AfterTheServerRestartsBothModulesAreLinkedWhicheverWonTheCreate) {
  testutil::TempPipeCwd dir;
  const fs::path a = dir.Path() / "a", b = dir.Path() / "b", c = dir.Path() / "c";
  for (const fs::path& d : {a, b, c}) fs::create_directory(d);
  std::unique_ptr<Process> first = HostIn(a, dir.PipeDir());
  ASSERT_TRUE(testutil::WaitFor([&] { return ServingPid(dir.PipeDir()) == first->Pid(); }));
  std::unique_ptr<Process> other = HostIn(b, dir.PipeDir());
  ASSERT_TRUE(first->WaitForOutput("PIPE: Lumitune on-line\n", 10s)) << "the second joined";
  const std::vector<std::string> lostThenJoined = {"DosCreateNPipe [231]\r\n",
                                                   "DosConnectNPipe [6]\r\n", "DosOpen [0]\r\n",
                                                   "Lumitune on-line\r\n"};

  // The restarted module wins: the other is stopped until the new one serves.
  ASSERT_TRUE(testutil::StopProcess(other->Pid()));
  ::kill(first->Pid(), SIGTERM);
  EXPECT_EQ(first->Wait(10s).exitCode, 0);
  fs::remove(a / "pipe.log");
  std::unique_ptr<Process> restarted = HostIn(a, dir.PipeDir());
  ASSERT_TRUE(testutil::WaitFor([&] { return ServingPid(dir.PipeDir()) == restarted->Pid(); }));
  size_t before = testutil::ReadFile(b / "pipe.log").size();
  ::kill(other->Pid(), SIGCONT);
  EXPECT_TRUE(testutil::WaitFor([&] {
    return InOrder(testutil::ReadFile(b / "pipe.log"), lostThenJoined, before);
  })) << "the module that lost the create joins the winner:\n"
      << testutil::ReadFile(b / "pipe.log").substr(before);
  EXPECT_TRUE(restarted->WaitForOutput("PIPE: Lumitune on-line\n", 10s)) << "and is heard";

  // The other wins: the next restart's module comes while the pipe is still served and taken.
  std::unique_ptr<Process> early = HostIn(c, dir.PipeDir());
  ASSERT_TRUE(testutil::WaitFor([&] {
    return InOrder(testutil::ReadFile(c / "pipe.log"),
                   {"DosOpen [231]\r\n", "DosCreateNPipe [231]\r\n", "DosConnectNPipe [6]\r\n"});
  })) << testutil::ReadFile(c / "pipe.log");
  ASSERT_TRUE(testutil::StopProcess(early->Pid())) << "its next try waits for the other's create";
  ::kill(restarted->Pid(), SIGTERM);
  EXPECT_EQ(restarted->Wait(10s).exitCode, 0);
  EXPECT_TRUE(testutil::WaitFor([&] { return ServingPid(dir.PipeDir()) == other->Pid(); }));
  ::kill(early->Pid(), SIGCONT);
  EXPECT_TRUE(testutil::WaitFor([&] {
    return InOrder(testutil::ReadFile(c / "pipe.log"), lostThenJoined);
  })) << "the early module joins the one that took over:\n"
      << testutil::ReadFile(c / "pipe.log");
  EXPECT_TRUE(early->WaitForOutput("PIPE: Lumitune on-line\n", 10s)) << "and hears it";
  for (Process* host : {early.get(), other.get()}) {
    ::kill(host->Pid(), SIGTERM);
    EXPECT_EQ(host->Wait(10s).exitCode, 0);
  }
}

}  // namespace
