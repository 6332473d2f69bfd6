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

}  // namespace
