// The tuned frequency on its way from a module's thread to the TV window's thread.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>
#include <vector>

#include "simulated_bus.h"
#include "tuning_notice.h"

namespace vhost {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(TuningNotice, WakesTheLoopAndHandsOverTheNewestText) {
  TuningNotice notice;
  EXPECT_FALSE(Readable(notice.Fd()));
  std::thread([&] {
    notice.Post("88.00 MHz unmuted");
    notice.Post("101.70 MHz muted");
  }).join();
  EXPECT_TRUE(Readable(notice.Fd()));
  EXPECT_EQ(notice.Take(), "101.70 MHz muted");
  EXPECT_FALSE(Readable(notice.Fd())) << "quiet once taken";
}

TEST(SimulatedBusObserver, HearsEachTuningAndNothingElse) {
  SimulatedBus bus(0xC2);
  std::vector<std::string> heard;
  bus.OnTuned([&](const std::string& text) { heard.push_back(text); });
  testing::internal::CaptureStdout();
  bus.Write(0xC2, 0x88, 0xAE, 1);  // control and band: no tuning yet
  bus.Write(0xC2, 0x08, 0xC8, 1);
  bus.Write(0xC4, 0x08, 0xC9, 1);  // nothing answers there
  bus.OnTuned(nullptr);
  bus.Write(0xC2, 0x08, 0xC9, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(heard, std::vector<std::string>{"101.70 MHz muted"});
}

}  // namespace
}  // namespace vhost
