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
#include "link_record.h"
#include "lumitune_pipe.h"
#include "module_lines.h"
#include "module_under_test.h"
#include "testutil.h"

namespace badinput {

using Clock = std::chrono::steady_clock;
using lumitune::kPipeName;
inline constexpr int32_t kDivider60 = 0x0586;   // 60.00 MHz
inline constexpr int32_t kDivider900 = 0x4726;  // 900.00 MHz
inline constexpr int32_t kDivider61_025 = 0x059A;
inline constexpr int32_t kDivider62_025 = 0x05AE;
inline constexpr int32_t kDivider99_5 = 0x089C;

using testutil::Record;

inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Loaded()) << module_.Error();
    soak::CardBus::Get().Reserve(100000);
    table_ = soak::CardBus::Get().Table();
  }
  void TearDown() override {
    if (remote_ != NULLHANDLE) DosClose(remote_);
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
  void Join() {
    ASSERT_TRUE(WaitFor([&] {
      return lumitune::OpenClientEnd(kPipeName, &remote_) == NO_ERROR;
    })) << "the module does not serve the pipe";
  }
  void Send(const std::string& bytes) {
    ULONG written = 0;
    ASSERT_EQ(DosWrite(remote_, bytes.data(), static_cast<ULONG>(bytes.size()), &written), NO_ERROR);
    ASSERT_EQ(written, bytes.size());
  }
  void Leave() {
    DosClose(remote_);
    remote_ = NULLHANDLE;
  }

  size_t Tunings() { return soak::CardBus::Get().Count(); }
  std::vector<soak::Tuning> TuningsSince(size_t from) { return soak::CardBus::Get().Since(from); }
  bool WaitForTunings(size_t count, double seconds = 10) {
    return WaitFor([&] { return Tunings() >= count; }, seconds);
  }
  // Two more cycles of the link, so that anything still to come has come.
  void LetTwoCyclesPass() { std::this_thread::sleep_for(std::chrono::milliseconds(2200)); }
  std::string TunerLog() { return testutil::ReadFile("kavtun.log"); }
  std::string PipeLog() { return testutil::ReadFile("pipe.log"); }

  soak::ModuleLines lines_;
  testutil::TempPipeCwd cwd_;
  soak::LoadedModule module_;
  PLCALLS table_{};
  bool started_ = false;
  HFILE remote_ = NULLHANDLE;
};

}  // namespace badinput
