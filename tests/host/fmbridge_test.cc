// End to end: the host drives the FM module's hotkey on the simulated card.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "host_run.h"
#include "vidora_pipe_home.h"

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

}  // namespace
}  // namespace hosttest
