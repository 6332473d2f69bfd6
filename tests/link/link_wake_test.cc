// The link cycle's wait on the pipe: a remote's bytes end it at once in either role, the first
// cycle's wait stays a plain one, a stop ends it, and a remote that hung up or floods cannot make
// the thread spin. The link's counters tell how each wait ended; no duration is asserted.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "fmbridge.h"
#include "link.h"
#include "link_counters.h"
#include "link_fixture.h"

namespace {

using namespace linktest;

struct Snapshot {
  uint64_t cycles, woken, timedOut, beats;
  static Snapshot Now() {
    const fmbridge::LinkCounters& c = fmbridge::Counters();
    return {c.cycles.load(), c.woken.load(), c.timedOut.load(), c.beats.load()};
  }
};

// A remote on a bare socket, for what the layer's calls cannot do: half-close, never read.
class RawRemote {
 public:
  bool Connect(const std::filesystem::path& socket) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawRemote() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Sends `bytes` again and again until `stop`; the socket blocks while the pipe is full.
  void Flood(const std::string& bytes, const std::atomic<bool>& stop) {
    while (!stop && Send(bytes)) {
    }
  }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void StopSending() { ::shutdown(fd_, SHUT_WR); }
  // Bytes the module has sent us so far.
  size_t Waiting() {
    int bytes = 0;
    return ioctl(fd_, FIONREAD, &bytes) == 0 ? static_cast<size_t>(bytes) : 0;
  }

 private:
  int fd_ = -1;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using fakebus::OnWrite;  // the bus's hook, set under its lock: the link thread reads it

class LinkWake : public ::testing::Test {
 protected:
  void TearDown() override {
    OnWrite(nullptr);
    PLDONE();
  }
  void Start() {
    PLCALLS table = fakebus::Table();
    ASSERT_EQ(PLINIT(&table, 0, 0), 0u);
  }
  // Reads until `count` more presence records have come; the module is then in its wait.
  bool AwaitPresence(HFILE remote, size_t count) {
    size_t before = received_.size();
    return WaitFor([&] {
      Drain(remote, &received_);
      return received_.size() >= before + 9 * count;
    });
  }
  // The module serving us, just after a beat: it waits its second now. NULLHANDLE if not.
  HFILE ServedAfterABeat() {
    Start();
    HFILE remote = NULLHANDLE;
    if (!WaitFor([&] { return OpenClient(&remote) == NO_ERROR; })) return NULLHANDLE;
    if (!AwaitPresence(remote, 1)) {
      DosClose(remote);
      return NULLHANDLE;
    }
    return remote;
  }
  // Sends a tuning while the module waits; the counters as the tuning was made.
  Snapshot TuneWhileItWaits(HFILE remote, double mhz, Snapshot* before) {
    Snapshot atTuning{};
    std::mutex lock;
    bool seen = false;
    OnWrite([&] {
      std::lock_guard<std::mutex> hold(lock);
      if (!seen) atTuning = Snapshot::Now();
      seen = true;
    });
    *before = Snapshot::Now();
    EXPECT_EQ(Send(remote, Record(lumitune::kTune, mhz)), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return fakebus::Writes().size() >= 2; }));
    OnWrite(nullptr);
    std::lock_guard<std::mutex> hold(lock);
    return atTuning;
  }
  // The cycles the link ends over `ms` of wall time.
  uint64_t CyclesOver(int ms) {
    uint64_t before = fmbridge::Counters().cycles;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return fmbridge::Counters().cycles - before;
  }

  LinkDirs dirs;
  StdoutTap out;
  std::string received_;
};

// Serving: the bytes end the wait, and the cycle they started tunes them; no second ran out.
TEST_F(LinkWake, AsTheServerARecordEndsTheWaitAndIsTunedInTheNextCycle) {
  Start();
  HFILE remote = NULLHANDLE;
  ASSERT_TRUE(WaitFor([&] { return OpenClient(&remote) == NO_ERROR; }));
  ASSERT_TRUE(AwaitPresence(remote, 1)) << "the module took us";
  Snapshot before{};
  Snapshot at = TuneWhileItWaits(remote, 101.7, &before);
  EXPECT_EQ(at.woken, before.woken + 1) << "the record ended the wait";
  EXPECT_EQ(at.timedOut, before.timedOut) << "no second ran out before the tuning";
  EXPECT_EQ(at.cycles, before.cycles + 1) << "tuned in the cycle the record began";
  ASSERT_TRUE(AwaitPresence(remote, 1)) << "and that cycle ends with its presence record";
  DosClose(remote);
}

// Joined to the remote's pipe: the same, once the first cycle (which reads nothing) is over.
TEST_F(LinkWake, AsTheClientARecordEndsTheWaitAndIsTunedInTheNextCycle) {
  HPIPE remote = NULLHANDLE;
  ASSERT_EQ(CreateServer(&remote), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(remote), ERROR_PIPE_NOT_CONNECTED);
  Start();
  ASSERT_TRUE(WaitFor([&] { return DosConnectNPipe(remote) == NO_ERROR; }));
  ASSERT_TRUE(AwaitPresence(remote, 3)) << "the attach, the first cycle and the second";
  Snapshot before{};
  Snapshot at = TuneWhileItWaits(remote, 99.0, &before);
  EXPECT_EQ(at.woken, before.woken + 1);
  EXPECT_EQ(at.timedOut, before.timedOut);
  EXPECT_EQ(at.cycles, before.cycles + 1);
  DosClose(remote);
}

// A command waiting from the moment of the attach does not cut the first cycle short.
TEST_F(LinkWake, TheFirstCyclesWaitIsAPlainOne) {
  HPIPE remote = NULLHANDLE;
  ASSERT_EQ(CreateServer(&remote), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(remote), ERROR_PIPE_NOT_CONNECTED);
  Snapshot before = Snapshot::Now();
  Start();
  ASSERT_TRUE(WaitFor([&] { return DosConnectNPipe(remote) == NO_ERROR; }));
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, 88.1)), NO_ERROR);
  Snapshot at{};
  OnWrite([&] {
    if (at.cycles == 0) at = Snapshot::Now();
  });
  ASSERT_TRUE(WaitFor([&] { return fakebus::Writes().size() >= 2; }));
  OnWrite(nullptr);
  EXPECT_EQ(at.cycles, before.cycles + 1) << "read in the second cycle";
  EXPECT_EQ(at.timedOut, before.timedOut + 1) << "after the first wait ran its second";
  EXPECT_EQ(at.woken, before.woken);
  DosClose(remote);
}

TEST_F(LinkWake, AStopEndsTheWait) {
  size_t threads = ThreadCount();
  Start();
  HFILE remote = NULLHANDLE;
  ASSERT_TRUE(WaitFor([&] { return OpenClient(&remote) == NO_ERROR; }));
  ASSERT_TRUE(AwaitPresence(remote, 1));
  Snapshot before = Snapshot::Now();
  EXPECT_EQ(PLDONE(), 0u);
  EXPECT_EQ(ThreadCount(), threads) << "the thread has ended";
  Snapshot after = Snapshot::Now();
  EXPECT_EQ(after.woken, before.woken + 1) << "its wait was ended by the stop";
  EXPECT_EQ(after.timedOut, before.timedOut);
  DosClose(remote);
}

// A remote that stops sending but stays: its hang-up ends one wait, and then the cycle is the
// plain one again (a thread that spun would end thousands of cycles a second).
TEST_F(LinkWake, ARemoteThatHungUpCannotMakeTheThreadSpin) {
  Start();
  RawRemote remote;
  ASSERT_TRUE(WaitFor([&] { return remote.Connect(dirs.SocketPath()); }));
  ASSERT_TRUE(WaitFor([&] { return remote.Waiting() >= 9; })) << "taken";
  uint64_t woken = fmbridge::Counters().woken;
  remote.StopSending();
  ASSERT_TRUE(WaitFor([&] { return fmbridge::Counters().woken > woken; })) << "the hang-up";
  EXPECT_LT(CyclesOver(3000), 30u);
  EXPECT_GE(remote.Waiting(), 18u) << "still served: a presence record each cycle";
}

// A remote that writes a burst and never reads: every record is tuned once, in order, and then
// the thread sleeps again, its presence records left in a pipe nobody empties.
TEST_F(LinkWake, ARemoteThatFloodsAndNeverReadsGetsEveryRecordThenAQuietThread) {
  Start();
  RawRemote remote;
  ASSERT_TRUE(WaitFor([&] { return remote.Connect(dirs.SocketPath()); }));
  std::string burst;
  const int kRecords = 400;  // 3600 bytes: four reads' worth
  for (int i = 0; i < kRecords; ++i) burst += Record(lumitune::kTune, 88.0 + 0.05 * (i % 200));
  ASSERT_TRUE(remote.Send(burst));
  ASSERT_TRUE(WaitFor([&] { return fakebus::Writes().size() >= 2u * kRecords; }));
  std::vector<fakebus::Write> writes = fakebus::Writes();
  ASSERT_EQ(writes.size(), 2u * kRecords) << "each record once";
  for (int i = 0; i < kRecords; ++i) {
    int n = static_cast<int>(((88.0 + 0.05 * (i % 200)) * 100.0f + 1070) / 5);
    ASSERT_EQ(writes[2 * i + 1], (fakebus::Write{0, static_cast<ULONG>((n >> 8) & 0x7F),
                                                 static_cast<ULONG>(n & 0xFF), 1}))
        << "record " << i << " in order";
  }
  EXPECT_LT(CyclesOver(3000), 30u);
}

}  // namespace

// The tuner log under a flood with the hotkey pressed meanwhile, and children forked all the
// while as a host may fork them: every tuning, the link's and the hotkey's, leaves its "unmute"
// and "New frequency" lines. A child forked while the log is open holds a copy of it; each child
// here lives a while before it ends, so a lock that went with the copy would lock out every
// tuning meanwhile.
TEST_F(LinkWake, UnderAFloodWithTheHotkeyPressedEveryTuningIsLogged) {
  testutil::WriteFile("freq", "101.7\n");
  Start();
  RawRemote remote;
  ASSERT_TRUE(WaitFor([&] { return remote.Connect(dirs.SocketPath()); }));
  const int kRecords = 60000;
  std::string burst;
  for (int i = 0; i < kRecords; ++i) burst += Record(lumitune::kTune, 88.0 + 0.05 * (i % 200));
  bool sent = false;
  std::atomic<bool> done{false};
  std::thread flood([&] {
    sent = remote.Send(burst);
    done = true;
  });
  std::thread forker([&] {
    while (!done) {
      pid_t child = fork();
      if (child == 0) {
        const timespec awhile{0, 2'000'000};
        nanosleep(&awhile, nullptr);
        _exit(0);
      }
      if (child > 0) waitpid(child, nullptr, 0);
    }
  });
  size_t presses = 0;
  while (!done) {  // the flood is still being written
    EXPECT_EQ(PLPRESS('F', 0), 0u);
    ++presses;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  flood.join();
  forker.join();
  ASSERT_TRUE(WaitFor([&] { return fakebus::Writes().size() >= 2 * (kRecords + presses); }));
  size_t tunings = fakebus::Writes().size() / 2;
  ASSERT_EQ(tunings, kRecords + presses);
  ASSERT_GT(presses, 0u);
  std::string log = dirs.TunerLog();
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("unmute\r\n"), tunings);
  EXPECT_EQ(count("New frequency: "), tunings);
}

namespace {

// A flood of records, read 1024 bytes at a time as fast as they come: the presence record, its
// log line and the flush still come once a second, not once a read.
TEST_F(LinkWake, UnderAFloodThePresenceRecordStillComesOnceASecond) {
  Start();
  RawRemote remote;
  ASSERT_TRUE(WaitFor([&] { return remote.Connect(dirs.SocketPath()); }));
  ASSERT_TRUE(WaitFor([&] { return remote.Waiting() >= 9; })) << "taken";
  std::string burst;
  for (int i = 0; i < 113; ++i) burst += Record(7, 88.0);  // not a command: no line for it
  std::atomic<bool> stop{false};
  Snapshot before = Snapshot::Now();
  size_t readsBefore = out.Count(">\n");
  size_t sentBefore = Count(dirs.PipeLog(), kSent);
  auto start = std::chrono::steady_clock::now();
  std::thread flood([&] { remote.Flood(burst, stop); });
  std::this_thread::sleep_for(std::chrono::seconds(3));  // a window to count over
  stop = true;
  flood.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Snapshot after = Snapshot::Now();
  size_t reads = out.Count(">\n") - readsBefore;
  uint64_t beats = after.beats - before.beats;
  // A beat a second, and the one the flood's first bytes brought forward.
  EXPECT_LE(beats, static_cast<uint64_t>(std::ceil(seconds)) + 2) << "over " << seconds << " s";
  EXPECT_GE(reads, 4 * beats + 4) << "the reads are not tied to the beat";
  // The log is flushed at the beat: wait for the one after the flood before counting its lines.
  ASSERT_TRUE(WaitFor([&] { return fmbridge::Counters().beats > after.beats; }));
  size_t sent = Count(dirs.PipeLog(), kSent) - sentBefore;
  EXPECT_LE(sent, beats + 2) << "one \"sent\" line a beat";
}

// A connection's first bytes bring the beat forward, once: a remote learns at once that a module
// has read its record; later bytes of the same connection wait for the beat.
TEST_F(LinkWake, AConnectionsFirstBytesBringTheBeatForwardOnce) {
  HFILE remote = ServedAfterABeat();
  ASSERT_NE(remote, NULLHANDLE);
  Snapshot before = Snapshot::Now();
  ASSERT_EQ(Send(remote, Record(7, 88.0)), NO_ERROR);
  ASSERT_TRUE(AwaitPresence(remote, 1)) << "answered";
  Snapshot at = Snapshot::Now();
  EXPECT_EQ(at.timedOut, before.timedOut) << "brought forward: no wait ran out before it";
  EXPECT_EQ(at.beats, before.beats + 1);

  ASSERT_EQ(Send(remote, Record(7, 88.0)), NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return out.Count(">\n") >= 2; }));
  Snapshot later = Snapshot::Now();
  EXPECT_EQ(later.beats, at.beats) << "the second record waits for the beat";
  EXPECT_EQ(later.timedOut, at.timedOut);
  DosClose(remote);
}

// A client that loops connect, one tuning, close, gone before the module has carried it out:
// nobody is there to take an answer, so no connection brings the beat forward and its end is
// listened past without a presence record; every next connection is still served at once.
TEST_F(LinkWake, AClientThatLoopsConnectRecordCloseBringsNoBeatForward) {
  Start();
  ASSERT_TRUE(WaitFor([] { return fmbridge::Counters().cycles >= 1; })) << "past the first cycle";
  std::atomic<bool> closed{false};
  OnWrite([&] { WaitFor([&] { return closed.load(); }); });  // the client goes meanwhile
  const auto start = std::chrono::steady_clock::now();
  const Snapshot before = Snapshot::Now();
  int connections = 0;  // those whose record went out: one that came while the module was
                        // making its socket anew may find itself dropped with the old one
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    {
      RawRemote client;
      ASSERT_TRUE(WaitFor([&] { return client.Connect(dirs.SocketPath()); })) << "served again";
      closed = false;
      connections += client.Send(Record(lumitune::kTune, 88.0 + 0.1 * (connections % 100)));
    }
    closed = true;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Snapshot after = Snapshot::Now();
  OnWrite(nullptr);
  EXPECT_GE(connections, 10);
  EXPECT_LE(after.beats - before.beats, static_cast<uint64_t>(std::ceil(seconds)) + 1)
      << connections << " connections over " << seconds << " s";
}

// With nothing arriving, each wait lasts until the next beat: one read, one presence record and
// one wait a second, never a wait cut short to catch up with the clock.
TEST_F(LinkWake, IdleEachWaitLastsUntilTheNextBeat) {
  HFILE remote = ServedAfterABeat();
  ASSERT_NE(remote, NULLHANDLE);
  Snapshot before = Snapshot::Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // a window to count over
  Snapshot after = Snapshot::Now();
  uint64_t cycles = after.cycles - before.cycles, beats = after.beats - before.beats;
  EXPECT_GE(beats, 2u);
  EXPECT_LE(cycles, beats + 1) << "one wait a beat";
  EXPECT_EQ(after.woken, before.woken) << "nothing woke it";
  DosClose(remote);
}

}  // namespace
