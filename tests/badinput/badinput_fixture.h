// What the bad-input tests share: the built module in a fresh working and pipe directory, the
// card's recording bus, the module's output counted, and the remote's end of the pipe.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dospipe.h"
#include "lumitune.h"
#include "record_peer.h"
#include "stdout_tap.h"
#include "wait_for.h"
#include "fakebus.h"
#include "loaded_module.h"
#include "sanitizer.h"
#include "this_process.h"
#include "testutil.h"

namespace badinput {

using Clock = std::chrono::steady_clock;
using lumitune::kPipeName;
using testutil::Record;
inline constexpr int32_t kDivider60 = 0x0586;   // 60.00 MHz
inline constexpr int32_t kDivider900 = 0x4726;  // 900.00 MHz
inline constexpr int32_t kDivider61_025 = 0x059A;
inline constexpr int32_t kDivider62_025 = 0x05AE;
inline constexpr int32_t kDivider99_5 = 0x089C;


using testutil::WaitFor;

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Loaded()) << module_.Error();
    fakebus::ResetPresized(100000);
    table_ = fakebus::Table();
  }
  void TearDown() override {
    remote_.Leave();
    if (started_) module_.Done();
  }

  void Start(PLCALLS* calls) {
    ASSERT_EQ(module_.Init(calls), 0u);
    started_ = true;
  }
  void Start() { Start(&table_); }
  // PLDONE, timed: the host waits for it.
  double Stop() {
    auto begin = Clock::now();
    EXPECT_EQ(module_.Done(), 0u);
    started_ = false;
    return std::chrono::duration<double>(Clock::now() - begin).count();
  }

  // The remote joins the pipe the module serves.
  void Join() { ASSERT_TRUE(remote_.Join()) << "the module does not serve the pipe"; }
  void Send(const std::string& bytes) { ASSERT_EQ(remote_.Send(bytes), NO_ERROR); }
  void Leave() { remote_.Leave(); }

  size_t Tunings() { return fakebus::Tunings(); }
  std::vector<fakebus::Tuning> TuningsSince(size_t from) { return fakebus::TuningsSince(from); }
  bool WaitForTunings(size_t count) {
    return WaitFor([&] { return Tunings() >= count; });
  }
  // Two more cycles of the link, so that anything still to come has come.
  void LetTwoCyclesPass() { std::this_thread::sleep_for(std::chrono::milliseconds(2200)); }
  std::string TunerLog() { return testutil::ReadFile("kavtun.log"); }
  std::string PipeLog() { return testutil::ReadFile("pipe.log"); }

  testutil::StdoutTap lines_{{testutil::kReadLine, testutil::kOnLineLine}, false};
  testutil::TempPipeCwd cwd_;
  testutil::LoadedModule module_{FMBRIDGE_SO};
  PLCALLS table_{};
  bool started_ = false;
  testutil::RecordPeer remote_;
};

}  // namespace badinput
