// --radio without a radio: the device's units, and what is not a radio receiver is refused at
// start with exit status 3. The real device is driven in the kernel guest (make test-kernel).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host_run.h"
#include "pll_tuner.h"
#include "test_paths.h"
#include "unprivileged.h"
#include "v4l2_radio.h"

namespace hosttest {
namespace {

using vhost::DeviceUnitsToKhz;
using vhost::HzToDeviceUnits;
using vhost::KhzText;

struct Units {
  int64_t hz;
  bool low;  // V4L2_TUNER_CAP_LOW: 62.5 Hz units, else 62.5 kHz
  uint32_t units;
  int64_t khz;  // what the units read back as
};

TEST(RadioUnits, ConvertBothWaysInTheDevicesUnits) {
  for (const Units& u : {Units{101'700'000, true, 1'627'200, 101'700},
                         Units{101'700'000, false, 1'627, 101'688},  // 101.6875 MHz, the nearest
                         Units{88'000'000, false, 1'408, 88'000},
                         Units{95'031'250, false, 1'521, 95'063},    // half a unit rounds up
                         Units{520'000, true, 8'320, 520},           // vivid's lowest
                         Units{108'000'000, true, 1'728'000, 108'000},
                         Units{900'000'000, true, 14'400'000, 900'000}}) {
    EXPECT_EQ(HzToDeviceUnits(u.hz, u.low), u.units) << u.hz << (u.low ? " low" : "");
    EXPECT_EQ(DeviceUnitsToKhz(u.units, u.low), u.khz) << u.units << (u.low ? " low" : "");
  }
}

// Every divider the module can send for 60 to 900 MHz lands exactly in 62.5 Hz units and reads
// back as the same kHz; the line's "NNN.NNN MHz" is then the tuner's "NNN.NN MHz" and a 0.
TEST(RadioUnits, TheFiftyKilohertzGridIsExactInLowUnits) {
  for (uint16_t divider = (60'000'000 + 10'700'000) / 50'000;
       divider <= (900'000'000 + 10'700'000) / 50'000; ++divider) {
    const int64_t hz = vhost::PllTuner::DividerHz(divider);
    const uint32_t units = HzToDeviceUnits(hz, true);
    ASSERT_EQ(units * 125 / 2, hz) << divider;
    ASSERT_EQ(DeviceUnitsToKhz(units, true) * 1000, hz) << divider;
    std::string tuning = vhost::TuningText(0xA6, divider);  // "101.70 MHz unmuted"
    ASSERT_EQ(KhzText(hz / 1000), tuning.substr(0, tuning.find(' ')) + "0 MHz") << divider;
  }
}

TEST(RadioUnits, TextShowsThreePlacesAndASign) {
  EXPECT_EQ(KhzText(101'700), "101.700 MHz");
  EXPECT_EQ(KhzText(520), "0.520 MHz");
  EXPECT_EQ(KhzText(7), "0.007 MHz");
  EXPECT_EQ(KhzText(-10'700), "-10.700 MHz");
}

struct NotARadio {
  const char* name;
  std::string device;   // "@" is replaced by the test's directory
  std::string message;  // likewise
};
void PrintTo(const NotARadio& n, std::ostream* os) { *os << n.device; }

std::string InDir(std::string text, const TempDir& dir) {
  if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, dir.Path().string());
  return text;
}

class HostRadioRefused : public testing::TestWithParam<NotARadio> {};

TEST_P(HostRadioRefused, ExitsThreeWithAClearMessageBeforeAnyModule) {
  TempDir dir;
  dir.Write("regular", "");
  Finished run = RunHost({"--plugin", kProbeA, "--radio", InDir(GetParam().device, dir)},
                         dir.Path(), "F");
  EXPECT_EQ(run.ExitStatus(), 3);
  EXPECT_NE(run.err.find("vidora-host: " + InDir(GetParam().message, dir)), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostRadioRefused,
    testing::Values(
        NotARadio{"Missing", "@/radio9", "cannot open @/radio9: No such file or directory"},
        NotARadio{"Directory", "@", "cannot open @: Is a directory"},
        NotARadio{"RegularFile", "@/regular", "@/regular is not a V4L2 device"},
        NotARadio{"DevNull", "/dev/null", "/dev/null is not a V4L2 device"}),
    [](const auto& info) { return info.param.name; });

// A device the user may not open: refused as such, not as "not a radio". Checked in a child
// that has dropped to a user's ids, as CI runs as root.
TEST(HostRadio, NoPermissionIsRefusedAsSuch) {
  TempDir dir;
  dir.Write("radio0", "");
  const auto device = dir.Path() / "radio0";
  ASSERT_EQ(chmod(device.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
  EXPECT_EQ(testutil::AsUnprivileged([&]() -> std::string {
              std::string error;
              if (vhost::V4l2Radio::Open(device.string(), error)) return "opened";
              const std::string want = "cannot open " + device.string() + ": Permission denied";
              return error == want ? "" : error;
            }),
            "");
}

}  // namespace
}  // namespace hosttest
