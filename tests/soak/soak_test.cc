// The link under load for minutes: a remote that connects, sends records in chunks of any size,
// drops the connection at any point (inside a record too) and comes back, while the host's
// thread presses F. In one run the module serves the pipe throughout; in the other it joins the
// remote's pipe as a client and takes the pipe over when the remote abandons it, again and
// again. Every record must reach the tuner once, in order and whole, as ledger.h defines; the
// host's threads and memory must stay flat. VIDORA_SOAK_SECONDS sets each run's length
// (default 120), VIDORA_SOAK_SEED its randomness; VIDORA_SOAK_VERBOSE prints each connection's
// ledger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "ledger.h"
#include "stdout_tap.h"
#include "fakebus.h"
#include "loaded_module.h"
#include "sanitizer.h"
#include "this_process.h"
#include "peer.h"
#include "testutil.h"

namespace {

using soak::Clock;
using std::chrono::seconds;

constexpr long kMemorySlackKiB = 1024;
const std::string kTakeoverLine = "\xA2\xEB\xAA\xAB\r\n";  // the link log's "off", code page 866

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

struct Sample {
  size_t threads = 0;
  long residentKiB = 0;
  static Sample Now() { return Sample{testutil::ThreadCount(), testutil::ResidentKiB()}; }
};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    seconds_ = EnvNumber("VIDORA_SOAK_SECONDS", 120);
    seed_ = static_cast<uint32_t>(EnvNumber("VIDORA_SOAK_SEED", std::random_device{}()));
    testutil::WriteFile("freq", "900\n");
    ASSERT_TRUE(module_.Loaded()) << module_.Error();
    // Some 113 records a second at most, and room to spare.
    fakebus::ResetPresized(static_cast<size_t>(seconds_ + 60) * 130 + 10000);
    table_ = fakebus::Table();
    baseThreads_ = testutil::ThreadCount();
  }

  // The host's thread between the peer's steps: now and then the F key.
  void HostTick() {
    if (!running_ || Clock::now() < nextPress_) return;
    module_.Press('F');
    ++presses_;
    nextPress_ = Clock::now() + std::chrono::milliseconds(2000 + random_() % 4000);
  }

  void Start() {
    ASSERT_EQ(module_.Init(&table_), 0u);
    running_ = true;
    EXPECT_EQ(testutil::ThreadCount(), baseThreads_ + 1) << "the link thread, and only it";
  }

  // Gives the module the cycle that reads what the last connection left in its socket.
  void Settle() {
    Clock::time_point until = Clock::now() + std::chrono::milliseconds(2500);
    while (Clock::now() < until) {
      HostTick();
      usleep(10000);
    }
  }

  void Stop() {
    running_ = false;
    ASSERT_EQ(module_.Done(), 0u);
    EXPECT_EQ(testutil::ThreadCount(), baseThreads_) << "PLDONE left a thread behind";
  }

  // The link log's line for the module giving up its client role to serve the pipe itself.
  bool TookOver() {
    Clock::time_point deadline = Clock::now() + seconds(5);
    while (testutil::ReadFile("pipe.log").find(kTakeoverLine) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      HostTick();
      usleep(10000);
    }
    return true;
  }

  // Checks the whole run and prints its figures.
  void Finish(const char* role, const soak::Peer& peer, Sample start, Sample end) {
    soak::Verdict v = soak::Check(peer.Connections(), fakebus::TuningsSince(0));
    const soak::PeerFigures& f = peer.Figures();
    auto u = [](uint64_t n) { return static_cast<unsigned long long>(n); };
    std::printf(
        "\n%-18s %7s %11s %7s %9s %9s %6s %6s %6s %6s %9s %13s\n"
        "%-18s %7ld %11llu %7llu %9llu %9llu %6llu %6llu %6llu %6llu %4zu/%-4zu %6ld/%-6ld\n"
        "(seed %u)\n"
        "columns: connections = reconnects + 1; reads: the module's reads that took bytes; "
        "sent, tuned: whole records; lost: sent but still unread when their connection ended; "
        "cut: connections ended inside a record; taken: takeovers of the peer's pipe; "
        "hotkey: F presses, each tuned once\n",
        "soak run", "seconds", "connections", "reads", "sent", "tuned", "lost", "cut", "taken",
        "hotkey", "threads", "RSS KiB", role, seconds_, u(f.connections), u(moduleLines_.Count(testutil::kReadLine)),
        u(v.sent), u(v.dispatched), u(v.lost), u(f.midRecordCloses), u(f.takeovers), u(v.hotkey),
        start.threads, end.threads, start.residentKiB, end.residentKiB, seed_);
    std::fflush(stdout);

    EXPECT_EQ(v.fault, "");
    EXPECT_EQ(fakebus::Faults(), 0u) << "bus writes out of pairs or to another address";
    EXPECT_FALSE(fakebus::Overflowed());
    EXPECT_EQ(v.hotkey, presses_) << "every F press tunes once";
    EXPECT_GT(f.connections, 2u);
    EXPECT_GT(v.dispatched, 0u);
    EXPECT_GT(f.midRecordCloses, 0u) << "no connection ended inside a record";
    EXPECT_EQ(end.threads, start.threads);
    if (!UNDER_SANITIZER) {  // a sanitizer's own quarantine grows the process
      EXPECT_LE(end.residentKiB, start.residentKiB + kMemorySlackKiB) << "the host grew";
    }
  }

  testutil::TempPipeCwd cwd_;
  testutil::LoadedModule module_{FMBRIDGE_SO};
  PLCALLS table_{};
  long seconds_ = 0;
  uint32_t seed_ = 0;
  std::mt19937 random_{1};
  bool running_ = false;
  Clock::time_point nextPress_{};
  uint64_t presses_ = 0;
  size_t baseThreads_ = 0;
  testutil::StdoutTap moduleLines_{{testutil::kReadLine, testutil::kOnLineLine}, false};
};

TEST_F(Soak, ModuleServesThePipeThroughout) {
  soak::Peer peer(seed_, [this] { HostTick(); });
  Clock::time_point begin = Clock::now();
  Start();
  // The first connections settle the process (the module's stacks, the C library's buffers).
  peer.ClientSessions(begin + seconds(std::min<long>(10, seconds_ / 4)));
  Sample start = Sample::Now();
  peer.ClientSessions(begin + seconds(seconds_));
  Settle();
  Sample end = Sample::Now();
  Stop();
  Finish("module serves", peer, start, end);
}

TEST_F(Soak, ModuleJoinsThePeersPipeAndTakesItOver) {
  soak::Peer peer(seed_, [this] { HostTick(); });
  Clock::time_point begin = Clock::now();
  Clock::time_point deadline = begin + seconds(seconds_);
  const auto epoch = seconds(std::min<long>(30, seconds_));
  Sample start, end;
  for (int round = 0; round == 0 || Clock::now() + seconds(10) < deadline; ++round) {
    Clock::time_point until = std::min(deadline, Clock::now() + epoch);
    std::string error;
    ASSERT_TRUE(peer.ServeUntilAbandon([this] { Start(); }, &error)) << error;
    peer.ClientSessions(until);
    EXPECT_TRUE(TookOver()) << "round " << round << ": the link log shows no takeover";
    Settle();
    Stop();
    if (round == 0) start = Sample::Now();  // after one whole life of the module
    end = Sample::Now();
  }
  Finish("module takes over", peer, start, end);
}

}  // namespace
