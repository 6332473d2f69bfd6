// End to end: the host drives the FM module's hotkey on the simulated card.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "host_run.h"
#include "vidora_pipe_home.h"
#include "wait_for.h"

namespace hosttest {
namespace {

TEST(HostEndToEnd, HotkeyTunesTheSimulatedTuner) {
  TempDir dir;
  dir.Write("freq", "101.7\n");
  // The module's link gets a pipe of the test's own, not the desktop's.
  ::setenv(lumitune::kPipeDirectoryVariable, (dir.Path() / "pipes").c_str(), 1);
  Finished run = RunHost({"--plugin", FMBRIDGE, "--keys", "F", "--run-for", "2"}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 0) << run.err;
  EXPECT_NE(run.out.find("tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)\n"),
            std::string::npos)
      << run.out;
}

// Two hosts started in one directory: the second's start empties the tuner log as any start
// does, and from then on each tuning of either is in it, in the order they were made. A log
// held open by the first host locked the second out of it for as long as the first ran.
TEST(HostEndToEnd, TwoHostsInOneDirectoryBothLogEveryTuning) {
  TempDir dir;
  std::vector<std::unique_ptr<testutil::Process>> hosts;
  for (const char* pipes : {"pipes-a", "pipes-b"}) {
    testutil::Command command = HostCommand({"--plugin", FMBRIDGE}, dir.Path());
    command.env = {{lumitune::kPipeDirectoryVariable, (dir.Path() / pipes).string()}};
    std::filesystem::remove(dir.Path() / "kavtun.log");  // made again by this start
    hosts.push_back(std::make_unique<testutil::Process>(command));
    ASSERT_TRUE(testutil::WaitFor([&] {
      return testutil::ReadFile(dir.Path() / "kavtun.log").find("Address: 0xc2\r\n") != std::string::npos;
    })) << "started";
  }
  std::string expected = testutil::ReadFile(dir.Path() / "kavtun.log");
  for (int i = 0; i < 8; ++i) {
    char mhz[16];
    std::snprintf(mhz, sizeof mhz, "%d.00", 88 + i);
    dir.Write("freq", std::string(mhz) + "\n");
    testutil::Process& host = *hosts[static_cast<size_t>(i % 2)];
    ASSERT_TRUE(host.Send("F"));
    ASSERT_TRUE(host.WaitForOutput(std::string("tuner 0xc2: ") + mhz)) << host.Err();
    expected += "unmute\r\nNew frequency: " + std::string(mhz) + "\r\n";
    ASSERT_TRUE(testutil::WaitFor([&] { return testutil::ReadFile(dir.Path() / "kavtun.log") == expected; }))
        << "tuning " << i << " of host " << i % 2 << ":\n" << testutil::ReadFile(dir.Path() / "kavtun.log");
  }
  for (auto& host : hosts)
    EXPECT_EQ(host->Err().find("kavtun.log cannot be opened"), std::string::npos) << host->Err();
}

}  // namespace
}  // namespace hosttest
