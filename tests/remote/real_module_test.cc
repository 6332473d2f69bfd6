// fmremote against the real module: vidora-host with fmbridge on the simulated card, whose
// tuner prints a line for every tuning.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "process.h"
#include "testutil.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using testutil::Finished;
using testutil::Process;

class RealModule : public ::testing::Test {
 protected:
  Finished Fmremote(const std::vector<std::string>& args) {
    return testutil::Run({FMREMOTE_PATH, args, dir_.path()});
  }

  void StartHost() {
    // A key the module ignores keeps the host running on its own until it is stopped.
    host_ = std::make_unique<Process>(
        testutil::Command{HOST_PATH, {"--plugin", FMBRIDGE_PATH, "--keys", "x"}, dir_.path()});
  }

  bool HostSaid(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (host_->Out().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  void StopHost() {
    ::kill(host_->Pid(), SIGTERM);
    Finished end = host_->Wait(10s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
  }

  void TuneBoth() {
    Finished tune = Fmremote({"tune", "101.7"});
    EXPECT_EQ(tune.exitCode, 0) << tune.err;
    EXPECT_TRUE(HostSaid("101.70 MHz unmuted", 2s)) << host_->Out();
    Finished muted = Fmremote({"tune", "99.5", "--muted"});
    EXPECT_EQ(muted.exitCode, 0) << muted.err;
    EXPECT_TRUE(HostSaid("99.50 MHz muted", 2s)) << host_->Out();
  }

  testutil::TempPipeCwd dir_;
  std::unique_ptr<Process> host_;
};

TEST_F(RealModule, TunesTheServingModule) {
  StartHost();
  Finished status = Fmremote({"status"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  EXPECT_EQ(status.out, "on-line\n");
  TuneBoth();
  StopHost();
}

// fmremote comes first and serves the pipe; the module joins it as it starts.
TEST_F(RealModule, TunesTheModuleThatJoinsItsPipe) {
  Process tune({FMREMOTE_PATH, {"tune", "101.7"}, dir_.path()});
  std::this_thread::sleep_for(300ms);
  StartHost();
  Finished first = tune.Wait(10s);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(HostSaid("101.70 MHz unmuted", 2s)) << host_->Out();
  // The module has taken the pipe over as the server by now, or does so within its next cycle.
  Finished muted = Fmremote({"tune", "99.5", "--muted"});
  EXPECT_EQ(muted.exitCode, 0) << muted.err;
  EXPECT_TRUE(HostSaid("99.50 MHz muted", 2s)) << host_->Out();
  StopHost();
}

}  // namespace
}  // namespace fmremote_test
