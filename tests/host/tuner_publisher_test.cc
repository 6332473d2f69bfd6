// The tuner's state on its way from a tuning thread to the record, coalesced on the main loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "simulated_bus.h"
#include "testutil.h"
#include "tuner_publisher.h"
#include "tuner_record.h"
#include "watched_bus.h"

namespace vhost {
namespace {

using namespace std::chrono_literals;

TunerState At(int64_t khz, bool muted = false) {
  TunerState state;
  state.khz = khz;
  state.muted = muted;
  state.device = "card";
  return state;
}

// A publisher with a record in a temporary directory, run by a loop of its own.
struct Published {
  testutil::TempDir dir;
  std::string path = (dir.Path() / "BROOKTREE.tuner.1").string();
  TunerPublisher publisher{std::make_unique<TunerRecord>(path)};
  EventLoop loop;
  std::vector<TunerState> seen;

  Published() {
    publisher.Attach(loop);
    publisher.Observe([this](const TunerState& s) { seen.push_back(s); });
  }
  // Runs the loop for `span`.
  void RunFor(std::chrono::milliseconds span) {
    loop.StopAt(EventLoop::Clock::now() + span);
    loop.Run();
  }
  std::string Record() const { return testutil::ReadFile(path); }
};

TEST(TunerPublisher, PublishesATuningAtOnceAndRemovesTheRecordAtTheEnd) {
  std::string path;
  {
    Published p;
    path = p.path;
    std::thread([&] { p.publisher.Tuned(At(104000, true)); }).join();
    p.RunFor(5ms);
    ASSERT_EQ(p.seen.size(), 1u);
    EXPECT_EQ(p.Record(), "vidora-tuner 1\npid " + std::to_string(getpid()) +
                              "\nseq 1\ntuned 1\nfrequency 104.000\nmuted 1\ndevice card\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the record outlived its publisher";
}

TEST(TunerPublisher, AFloodIsCoalescedAndItsLastStateIsPublished) {
  Published p;
  constexpr int kTunings = 20000;
  std::atomic<bool> done{false};
  std::thread tuner([&] {
    for (int i = 1; i <= kTunings; ++i) p.publisher.Tuned(At(87500 + 50 * (i % 400)));
    p.publisher.Tuned(At(99900, true));
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!done) p.RunFor(10ms);
  const auto spent = std::chrono::steady_clock::now() - start;
  tuner.join();
  p.RunFor(3 * TunerPublisher::kCoalesce);  // the spell's end publishes what it held
  ASSERT_FALSE(p.seen.empty());
  EXPECT_EQ(p.seen.back(), At(99900, true));
  EXPECT_NE(p.Record().find("seq " + std::to_string(p.seen.size()) + "\ntuned " +
                            std::to_string(kTunings + 1) + "\nfrequency 99.900\nmuted 1\n"),
            std::string::npos)
      << p.Record();
  // At most one publish per spell, and one more at its start.
  const auto spells = spent / TunerPublisher::kCoalesce + 3;
  EXPECT_LE(static_cast<long>(p.seen.size()), static_cast<long>(spells));
}

// A remote that waits for each record before its next tuning (a scan) gets each record at once,
// within the spell that the record before began; tunings that come faster than the records still
// wait for the spell's end, however many they are.
TEST(TunerPublisher, ARoundTripsTuningGoesOutAtOnceAndAFloodStillWaitsForTheSpell) {
  Published p;
  auto tune = [&](int count, int64_t khz) {
    std::thread([&] {
      for (int i = 0; i < count; ++i) p.publisher.Tuned(At(khz));
    }).join();
  };
  tune(1, 88000);
  p.RunFor(1ms);
  ASSERT_EQ(p.seen.size(), 1u);
  tune(1, 88050);  // the remote read its record and tunes the next step
  p.RunFor(1ms);
  ASSERT_EQ(p.seen.size(), 2u) << "the round trip's tuning waited for the spell's end";
  EXPECT_EQ(p.seen.back(), At(88050));
  tune(1000, 88100);  // tunings faster than records: the first goes out with the rest behind it
  p.RunFor(1ms);
  ASSERT_EQ(p.seen.size(), 3u);
  tune(1000, 88150);  // and then, after a record that carried many, they wait
  p.RunFor(3 * TunerPublisher::kCoalesce);
  EXPECT_EQ(p.seen.size(), 4u) << "the flood was not coalesced into the spell's one record";
  EXPECT_EQ(p.seen.back(), At(88150));
  EXPECT_NE(p.Record().find("seq 4\ntuned 2002\n"), std::string::npos) << p.Record();
}

TEST(TunerPublisher, RdsStaysWithItsFrequencyOnly) {
  Published p;
  p.publisher.Tuned(At(95000));
  RdsState rds;
  rds.ps = " 95000.0";
  rds.rt = "An example";
  p.publisher.Heard(95000, rds);
  p.publisher.Heard(96000, RdsState{{}, "STALE", "", ""});  // the tuner is not there
  p.RunFor(5ms);
  ASSERT_FALSE(p.seen.empty());
  EXPECT_EQ(p.seen.back().rds, rds);
  p.publisher.Tuned(At(95000, true));  // a mute at the same frequency keeps the station's words
  p.RunFor(3 * TunerPublisher::kCoalesce);
  EXPECT_EQ(p.seen.back().rds, rds);
  EXPECT_EQ(p.seen.back().muted, true);
  p.publisher.Tuned(At(96000));
  p.RunFor(3 * TunerPublisher::kCoalesce);
  EXPECT_EQ(p.seen.back().rds, RdsState{});
}

TEST(SimulatedBusObserver, HearsEachTuningAndNothingElse) {
  SimulatedBus bus(0xC2);
  std::vector<TunerState> heard;
  bus.OnTuned([&](const TunerState& state) { heard.push_back(state); });
  testing::internal::CaptureStdout();
  bus.Write(0xC2, 0x88, 0xAE, 1);  // control and band: no tuning yet
  bus.Write(0xC2, 0x08, 0xC8, 1);
  bus.Write(0xC4, 0x08, 0xC9, 1);  // nothing answers there
  bus.OnTuned(nullptr);
  bus.Write(0xC2, 0x08, 0xC9, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(heard, std::vector<TunerState>{At(101700, true)});
}

TEST(SimulatedBusObserver, TheBandSaysWhatTheTunerReceives) {
  std::string error;
  auto band = OnAir::Parse("101.70 80 stereo NORD | Le journal\n", "band", error);
  ASSERT_TRUE(band) << error;
  SimulatedBus bus(0xC2, nullptr, std::move(band));
  std::vector<TunerState> heard;
  bus.OnTuned([&](const TunerState& state) { heard.push_back(state); });
  testing::internal::CaptureStdout();
  bus.Write(0xC2, 0x88, 0xA6, 1);
  bus.Write(0xC2, 0x08, 0xC8, 1);  // 101.70
  bus.Write(0xC2, 0x08, 0xC9, 1);  // 101.75: off the station
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(heard.size(), 2u);
  TunerState on = At(101700);
  on.signal = 80;
  on.stereo = true;
  on.rds.ps = "NORD";
  on.rds.rt = "Le journal";
  EXPECT_EQ(heard[0], on);
  TunerState off = At(101750);
  off.signal = 0;
  off.stereo = false;
  EXPECT_EQ(heard[1], off);
}

// A real adapter's bus as WatchedBus sees it: every write goes through, and a divider write to a
// tuner's address says what that tuner now has.
struct Recording final : I2cBus {
  std::vector<uint32_t> written;
  bool Test(uint32_t) override { return true; }
  int32_t Read(uint32_t) override { return 0; }
  void Write(uint32_t address, uint32_t first, uint32_t, uint32_t) override {
    written.push_back(address << 8 | first);
  }
};

TEST(WatchedBus, EachTunersDividerWriteSaysWhatItHas) {
  Recording inner;
  WatchedBus bus(inner);
  std::vector<TunerState> heard;
  bus.OnTuned([&](const TunerState& state) { heard.push_back(state); });
  bus.Write(0xC2, 0x88, 0xAE, 1);  // control, band muted
  bus.Write(0xC0, 0x08, 0xC9, 1);  // another address: its own tuner, never programmed
  bus.Write(0xC2, 0x08, 0xC8, 1);  // 101.70 muted
  bus.Write(0x00, 0x08, 0xC8, 1);  // the general call: no tuner's
  bus.Write(0xC3, 0x08, 0xC9, 1);  // the same tuner, R/W bit set: 101.75
  EXPECT_EQ(inner.written.size(), 5u) << "every write goes on to the adapter";
  TunerState muted = At(101700, true), next = At(101750, true);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], At(101750, false));  // 0xC0: a divider with no band byte yet
  EXPECT_EQ(heard[1], muted);
  EXPECT_EQ(heard[2], next);
}

}  // namespace
}  // namespace vhost
