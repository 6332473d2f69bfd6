// --i2c-dev without hardware: what is not an adapter is refused clearly, before any module runs.
#include <gtest/gtest.h>

#include "host_run.h"
#include "test_paths.h"

namespace hosttest {
namespace {

// Runs the host with --i2c-dev naming something that is not an adapter, once for each row of a
// table. A row's path and message may hold "@", which the test swaps for its own fresh directory
// just before use, because that directory is not known when the table is built. Each run must end
// with status 2 and the expected text on standard error.
struct NotABus {
  const char* name;
  std::string device;  // "@" is replaced by the test's directory
  std::string message;
};
void PrintTo(const NotABus& n, std::ostream* os) { *os << n.device; }

class HostI2cDevRefused : public testing::TestWithParam<NotABus> {};

TEST_P(HostI2cDevRefused, ExitsTwoWithAClearMessage) {
  TempDir dir;
  dir.Write("regular", "");
  std::string device = GetParam().device;
  // Only a leading "@" counts here, so "@/regular" becomes the empty file written above.
  if (device[0] == '@') device = dir.Path().string() + device.substr(1);
  Finished run = RunHost({"--plugin", kProbeA, "--i2c-dev", device}, dir.Path(), "F");
  EXPECT_EQ(run.ExitStatus(), 2);
  std::string message = GetParam().message;
  if (auto at = message.find('@'); at != std::string::npos)
    message.replace(at, 1, dir.Path().string());
  EXPECT_NE(run.err.find("vidora-host: " + message), std::string::npos) << run.err;
  // The probe prints a line from PLINIT, so empty output shows it was not initialised.
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostI2cDevRefused,
    testing::Values(
        NotABus{"Missing", "@/i2c-9", "cannot open @/i2c-9: No such file or directory"},
        NotABus{"Directory", "@", "cannot open @: Is a directory"},
        NotABus{"RegularFile", "@/regular", "@/regular is not an I2C adapter"},
        NotABus{"DevNull", "/dev/null", "/dev/null is not an I2C adapter"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hosttest
