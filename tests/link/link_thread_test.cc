// The link thread, driven as a host drives the module and fed by a remote controller through a
// real pipe: its first cycle, the commands, records split between reads, reconnects, teardown.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fmbridge.h"
#include "link.h"
#include "link_counters.h"
#include "link_fixture.h"
#include "forked_child.h"
#include "process.h"
#include "textstream.h"

#include "sanitizer.h"

namespace {

using namespace linktest;

const std::string kPresence(9, '\0');

// The divider writes of the frequencies sent here, byte for byte, to the tuner at 0 (none found).
const fakebus::Write kDivider99{0, 0x08, 0x92, 1};     // 99.0 MHz: divider 2194
const fakebus::Write kDivider101_7{0, 0x08, 0xC8, 1};  // 101.7 MHz: divider 2248
const fakebus::Write kDivider88_1{0, 0x07, 0xB8, 1};   // 88.1 MHz: divider 1976

class Link : public ::testing::Test {
 protected:
  void TearDown() override { PLDONE(); }

  void Start() {
    PLCALLS table = fakebus::Table();
    ASSERT_EQ(PLINIT(&table, 0, 0), 0u);
  }
  // The module as the server: wait for its pipe, then open it as the remote controller.
  HFILE Attach() {
    HFILE client = NULLHANDLE;
    EXPECT_TRUE(WaitFor([&] { return OpenClient(&client) == NO_ERROR; })) << "no pipe to open";
    return client;
  }
  bool WaitForLog(const std::string& text) {
    return WaitFor([&] { return dirs.PipeLog().find(text) != std::string::npos; });
  }
  bool WaitForWrites(size_t n) {
    return WaitFor([&] { return fakebus::Writes().size() >= n; });
  }
  bool WaitForReads(size_t n) {
    return WaitFor([&] { return out.Count(">\n") >= n; });
  }

  LinkDirs dirs;
  StdoutTap out;
};

TEST_F(Link, AsTheServerItTunesOnCommandEvenWithoutATuner) {
  Start();
  EXPECT_EQ(fmbridge::i2c_addr, 0u) << "nothing answered the probe";
  HFILE remote = Attach();
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, 101.7)), NO_ERROR);
  ASSERT_TRUE(WaitForWrites(2));
  // The host's write service ran on the link thread with 50 KB of stack of its own.
  EXPECT_EQ(fakebus::Writes(), (std::vector<fakebus::Write>{{0, 0x88, 0xA6, 1}, {0, 0x08, 0xC8, 1}}));
  EXPECT_EQ(out.Count(">\n"), 1u);
  ASSERT_TRUE(WaitFor([&] { return dirs.TunerLog().find("101.70") != std::string::npos; }));
  EXPECT_NE(dirs.TunerLog().find("unmute\r\nNew frequency: 101.70\r\n"), std::string::npos);

  // Its first cycle, before anyone was there: attach as the server, one failed presence write.
  EXPECT_EQ(dirs.PipeLog().rfind("DosOpen [2]\r\nDosCreateNPipe [0]\r\nDosConnectNPipe [233]\r\n" +
                                     kSent + "0\r\n",
                                 0),
            0u);
  // The presence packet comes once a cycle.
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    Drain(remote, &got);
    return got.size() >= 18;
  }));
  EXPECT_EQ(got.substr(0, 18), kPresence + kPresence);
  DosClose(remote);
}

TEST_F(Link, AsTheClientTheFirstCycleSendsTwoPresencePacketsAndReadsNothing) {
  HPIPE remote;
  ASSERT_EQ(CreateServer(&remote), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(remote), ERROR_PIPE_NOT_CONNECTED);
  const std::string firstCycle = "DosOpen [0]\r\n" + kOn + "\r\n" + kSent + "9\r\n" + kSent + "9\r\n";
  std::string logAtTuning;
  fakebus::OnWrite([&] {
    if (logAtTuning.empty()) logAtTuning = dirs.PipeLog();
  });
  Start();
  // A command waits in the pipe from the moment the module is attached: taken without a pause,
  // so that a read in the first cycle would find it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (DosConnectNPipe(remote) != NO_ERROR) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, 99.0)), NO_ERROR);

  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    Drain(remote, &got);
    return got.size() >= 18;
  }));
  EXPECT_EQ(got.substr(0, 18), kPresence + kPresence) << "one from the attach, one of the cycle";
  ASSERT_TRUE(WaitForLog(firstCycle));
  EXPECT_EQ(dirs.PipeLog().rfind(firstCycle, 0), 0u);

  // The command is read one cycle later, after the first cycle's lines were flushed.
  ASSERT_TRUE(WaitForWrites(2));
  EXPECT_EQ(logAtTuning.rfind(firstCycle, 0), 0u) << logAtTuning;
  EXPECT_EQ(fakebus::Writes()[1], kDivider99);
  fakebus::OnWrite(nullptr);
  DosClose(remote);
}

TEST_F(Link, CommandsOfOneReadInOrder) {
  fakebus::TheBus().Answer({0xC2});
  Start();
  HFILE remote = Attach();
  ASSERT_EQ(Send(remote, Record(lumitune::kTuneMuted, 99.0) + Record(7, 88.0) +
                             Record(lumitune::kOnline, 123.4) + Record(1, 70.0) +
                             Record(lumitune::kTune, 101.7) + Record(0xFF, 90.0)),
            NO_ERROR);
  ASSERT_TRUE(WaitForWrites(4));
  ASSERT_TRUE(WaitForLog("Lumitune on-line\r\n"));
  EXPECT_EQ(fakebus::Writes(), (std::vector<fakebus::Write>{{0xC2, 0x88, 0xAE, 1},
                                                {0xC2, 0x08, 0x92, 1},
                                                {0xC2, 0x88, 0xA6, 1},
                                                {0xC2, 0x08, 0xC8, 1}}));
  EXPECT_EQ(out.Count(">\n"), 1u) << "one read";
  EXPECT_EQ(out.Count("PIPE: Lumitune on-line\n"), 1u) << "the frequency of command 0 is ignored";
  std::string tuner = dirs.TunerLog();
  EXPECT_NE(tuner.find("mute\r\nNew frequency: 99.00\r\nunmute\r\nNew frequency: 101.70\r\n"),
            std::string::npos)
      << tuner;
  EXPECT_EQ(fmbridge::mute, 0);
  DosClose(remote);
}

TEST_F(Link, ARecordSplitBetweenReadsIsReadWhole) {
  Start();
  HFILE remote = Attach();
  std::string a = Record(lumitune::kTune, 101.7), b = Record(lumitune::kTune, 88.1);

  // 8 bytes: a read, and nothing to act on.
  ASSERT_EQ(Send(remote, a.substr(0, 8)), NO_ERROR);
  ASSERT_TRUE(WaitForReads(1));
  EXPECT_TRUE(fakebus::Writes().empty());
  // The ninth byte and 8 of the next record: the first is whole now, the second waits.
  ASSERT_EQ(Send(remote, a.substr(8) + b.substr(0, 8)), NO_ERROR);
  ASSERT_TRUE(WaitForReads(2));
  ASSERT_TRUE(WaitForWrites(2));
  EXPECT_EQ(fakebus::Writes()[1], kDivider101_7);
  ASSERT_EQ(Send(remote, b.substr(8)), NO_ERROR);
  ASSERT_TRUE(WaitForWrites(4));
  EXPECT_EQ(fakebus::Writes()[3], kDivider88_1);
  DosClose(remote);
}

TEST_F(Link, BytesKeptFromAClientThatLeftAreNotPutInFrontOfTheNext) {
  Start();
  HFILE first = Attach();
  ASSERT_EQ(Send(first, Record(lumitune::kTune, 70.0).substr(0, 5)), NO_ERROR);
  ASSERT_TRUE(WaitForReads(1));
  DosClose(first);
  ASSERT_TRUE(WaitForLog("SConnect 233\r\n"));

  HFILE second = Attach();
  ASSERT_EQ(Send(second, Record(lumitune::kTune, 101.7)), NO_ERROR);
  ASSERT_TRUE(WaitForWrites(2));
  EXPECT_EQ(fakebus::Writes(), (std::vector<fakebus::Write>{{0, 0x88, 0xA6, 1}, kDivider101_7}));
  DosClose(second);
}

// Every way the module's connection can change, each with half a record of the old connection
// read and kept: the new connection's first record is taken whole, from its own first byte.
enum class Change {
  kClientGoes,        // serving: the remote leaves, the module listens, the next remote comes
  kServerGoes,        // joined to the remote's pipe: the remote goes, the module takes it over
  kDirectoryRemoved,  // serving: the pipe directory goes, then the remote; made again
  kJoinsANewServer,   // serving: the directory goes, a new remote serves the pipe there, the
                      // old remote leaves, and the module joins the new one inside its write
};

struct ChangeCase {
  Change change;
  const char* name;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class NewConnection : public Link, public ::testing::WithParamInterface<ChangeCase> {
 protected:
  // The test's end of the module's first connection.
  HFILE First() {
    if (GetParam().change != Change::kServerGoes) {
      Start();
      return Attach();
    }
    HPIPE server = NULLHANDLE;
    EXPECT_EQ(CreateServer(&server), NO_ERROR);
    EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
    Start();
    EXPECT_TRUE(WaitFor([&] { return DosConnectNPipe(server) == NO_ERROR; })) << "joined";
    return server;
  }
  // Ends the first connection its own way; the test's end of the next one.
  HFILE Next(HFILE first) {
    switch (GetParam().change) {
      case Change::kClientGoes:
        DosClose(first);
        EXPECT_TRUE(WaitForLog("SConnect 233\r\n"));
        return Attach();
      case Change::kServerGoes:
        DosClose(first);
        EXPECT_TRUE(WaitForLog(kOff + "\r\n"));
        return Attach();
      case Change::kDirectoryRemoved:
        std::filesystem::remove_all(dirs.PipeDir());
        DosClose(first);
        return Attach();
      case Change::kJoinsANewServer: {
        std::filesystem::remove_all(dirs.PipeDir());
        HPIPE server = NULLHANDLE;
        EXPECT_EQ(CreateServer(&server), NO_ERROR);
        EXPECT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
        DosClose(first);
        EXPECT_TRUE(WaitFor([&] { return DosConnectNPipe(server) == NO_ERROR; })) << "joined";
        return server;
      }
    }
    return NULLHANDLE;
  }
};

TEST_P(NewConnection, DropsTheHalfRecordOfTheOldOne) {
  HFILE first = First();
  ASSERT_EQ(Send(first, Record(lumitune::kTune, 70.0).substr(0, 5)), NO_ERROR);
  ASSERT_TRUE(WaitForReads(1)) << "the half record was read and kept";
  HFILE next = Next(first);
  ASSERT_NE(next, NULLHANDLE);
  ASSERT_EQ(Send(next, Record(lumitune::kTune, 101.7) + Record(lumitune::kTune, 88.1)), NO_ERROR);
  ASSERT_TRUE(WaitForWrites(4));
  EXPECT_EQ(fakebus::Writes(), (std::vector<fakebus::Write>{{0, 0x88, 0xA6, 1}, kDivider101_7,
                                                            {0, 0x88, 0xA6, 1}, kDivider88_1}));
  DosClose(next);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, NewConnection,
                         ::testing::Values(ChangeCase{Change::kClientGoes, "ClientGoes"},
                                           ChangeCase{Change::kServerGoes, "ServerGoes"},
                                           ChangeCase{Change::kDirectoryRemoved, "DirectoryRemoved"},
                                           ChangeCase{Change::kJoinsANewServer, "JoinsANewServer"}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Link, AClientThatLeftAtOnceDoesNotHoldThePipe) {
  Start();
  HFILE quitter = Attach();
  DosClose(quitter);
  // The next cycle takes the dead client, finds it gone at the write and listens again.
  ASSERT_TRUE(WaitForLog(kSent + "0\r\ndisconnect 0\r\nDosConnectNPipe [233]\r\nSConnect 233\r\n"));
  HFILE next = Attach();
  ASSERT_EQ(Send(next, Record(lumitune::kTune, 101.7)), NO_ERROR);
  EXPECT_TRUE(WaitForWrites(2));
  DosClose(next);
}

TEST_F(Link, ARemoteThatGoesNeverKillsTheHost) {
  signal(SIGPIPE, SIG_DFL);
  Start();
  HFILE remote = Attach();
  std::string got;
  ASSERT_TRUE(WaitFor([&] {
    Drain(remote, &got);
    return !got.empty();
  })) << "the link is up";
  DosClose(remote);
  EXPECT_TRUE(WaitForLog("disconnect 0\r\nDosConnectNPipe [233]\r\nSConnect 233\r\n"));
  // Still here: the write to the gone client cost a return code, not the process.
}

// The descriptors of this process that name something in `dir` (a file, the pipe's socket).
std::vector<std::string> OpenIn(const std::filesystem::path& dir) {
  std::vector<std::string> held;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.rfind(dir.string() + "/", 0) == 0) held.push_back(target);
  }
  return held;
}

TEST_F(Link, PldoneEndsTheLinkAndTheHotkeyStillTunes) {
  size_t before = ThreadCount();
  Start();
  EXPECT_EQ(ThreadCount(), before + 1);
  HFILE remote = Attach();
  ASSERT_TRUE(WaitForLog(kSent + "9\r\n"));
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, 99.0)), NO_ERROR);
  ASSERT_TRUE(WaitForWrites(2)) << "the link tuned, and wrote to the tuner log";
  EXPECT_EQ(PLDONE(), 0u);
  // No file of the module's stays open: neither log, nor the pipe's lock.
  EXPECT_EQ(OpenIn(std::filesystem::canonical(dirs.Root())), std::vector<std::string>{});

  EXPECT_EQ(ThreadCount(), before) << "the link thread has ended";
  EXPECT_EQ(fmbridge::pipe, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dirs.SocketPath()));
  EXPECT_FALSE(std::filesystem::exists(dirs.LockPath()));
  std::string got;
  EXPECT_EQ(Drain(remote, &got), ERROR_BROKEN_PIPE);
  DosClose(remote);
  // pipe.log is complete and closed: whole lines, and nobody holds it any longer.
  std::string log = dirs.PipeLog();
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  FILE* reopened = OpenTextStream("pipe.log", "a");
  EXPECT_NE(reopened, nullptr);
  if (reopened) std::fclose(reopened);

  EXPECT_EQ(fmbridge::Inited, 1);
  std::ofstream("freq") << "101.7\n";
  size_t writes = fakebus::Writes().size();
  EXPECT_EQ(PLPRESS('F', 0), 0u);
  EXPECT_EQ(fakebus::Writes().size(), writes + 2);
  EXPECT_EQ(OpenIn(std::filesystem::canonical(dirs.Root())), std::vector<std::string>{})
      << "the hotkey's tuning closed its log";
  EXPECT_EQ(PLDONE(), 0u) << "a second PLDONE has nothing left to do";
}

// The link log is made where the host was at PLINIT, as the tuner log is, even when the host
// changes directory as soon as PLINIT returns (a test's end does: its directory goes). A log made
// by the thread whenever it came to run landed wherever the host was by then.
TEST_F(Link, TheLinkLogIsMadeInTheDirectoryOfPlinit) {
  testutil::TempDir elsewhere;
  Start();
  std::filesystem::current_path(elsewhere.Path());
  HFILE remote = Attach();
  EXPECT_TRUE(WaitForLog(kSent + "9\r\n"));
  EXPECT_EQ(PLDONE(), 0u);
  DosClose(remote);
  std::filesystem::current_path(dirs.Root());
  EXPECT_FALSE(std::filesystem::exists(elsewhere.Path() / "pipe.log"));
}

// Another process holds the pipe's lock when the module starts, so the module can be neither
// client nor server; once the lock is let go, the next beat attaches as the start did, with the
// same lines, and a remote is served. Left detached, the module was out of reach for good.
TEST_F(Link, ALockHeldByAnotherProcessAtStartIsTakenOnceLetGo) {
  std::filesystem::create_directories(dirs.PipeDir());
  ::chmod(dirs.PipeDir().c_str(), 0700);
  testutil::CrossSignal locked, release;
  testutil::ForkedChild holder(
      [&] {
        int fd = ::open(dirs.LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &whole) != 0 || !locked.Post()) return 1;
        return release.Await() ? 0 : 2;
      },
      "the lock's holder");
  ASSERT_TRUE(locked.Await());
  Start();
  const std::string refused = "DosOpen [231]\r\nDosCreateNPipe [231]\r\nDosConnectNPipe [6]\r\n";
  ASSERT_TRUE(WaitForLog(refused + kSent + "0\r\n" + refused + kSent + "0\r\n"))
      << "each beat tries again:\n" << dirs.PipeLog();
  ASSERT_TRUE(release.Post());
  ASSERT_EQ(holder.Wait(), 0);
  ASSERT_TRUE(WaitForLog("DosCreateNPipe [0]\r\nDosConnectNPipe [233]\r\n"));
  HFILE remote = Attach();
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, 99.0)), NO_ERROR);
  EXPECT_TRUE(WaitForWrites(2)) << "the remote is served";
  DosClose(remote);
}

// The link log on a full disk (here the file size limit, room for one line): the beats' flushes
// stop short again and again, none leaves a part of a line in pipe.log, and the loss is said once
// on standard error however often it comes. Run in a child, alone with its limit.
TEST(LinkLogFull, ALostLineIsSaidOnceAndNoPartOfOneStays) {
  LinkDirs dirs;
  constexpr rlim_t kRoom = 20;  // one beat's line of 12 bytes, not two
  int said[2];  // standard error through a pipe: a file would meet the limit too
  ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
  testutil::ForkedChild module(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        if (::dup2(said[1], STDERR_FILENO) < 0) return 1;
        rlimit little{};
        if (::getrlimit(RLIMIT_FSIZE, &little) != 0) return 2;
        little.rlim_cur = kRoom;
        if (::setrlimit(RLIMIT_FSIZE, &little) != 0) return 3;
        PLCALLS table = fakebus::Table();
        const uint64_t before = fmbridge::Counters().beats.load();  // the counts outlive a test
        if (PLINIT(&table, 0, 0) != 0) return 4;
        // The attach's lines and the first beat's do not fit, the second's does, and every
        // later one does not.
        bool beat = WaitFor([&] { return fmbridge::Counters().beats.load() >= before + 5; },
                            std::chrono::seconds(30));
        PLDONE();
        return beat ? 0 : 5;
      },
      "the module on a full disk");
  ASSERT_EQ(module.Wait(), 0);
  ::close(said[1]);
  std::string err;
  char chunk[4096];
  for (ssize_t n; (n = ::read(said[0], chunk, sizeof chunk)) > 0;)
    err.append(chunk, static_cast<size_t>(n));
  ::close(said[0]);
  const std::string lost =
      "fmbridge: pipe.log: lines could not be written (File too large) and are lost; said once\n";
  size_t times = 0;
  for (size_t at = err.find(lost); at != std::string::npos; at = err.find(lost, at + 1)) ++times;
  EXPECT_EQ(times, 1u) << err;
  EXPECT_EQ(dirs.PipeLog(), kSent + "0\r\n") << "whole lines only";
}

TEST_F(Link, PldoneRightAfterPlinit) {
  size_t before = ThreadCount();
  Start();
  EXPECT_EQ(PLDONE(), 0u);
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_FALSE(std::filesystem::exists(dirs.SocketPath()));
}

TEST_F(Link, ASecondPlinitStartsNoSecondLink) {
  size_t before = ThreadCount();
  Start();
  fmbridge::NPipe* first = fmbridge::pipe;
  Start();
  EXPECT_EQ(ThreadCount(), before + 1);
  EXPECT_EQ(fmbridge::pipe, first);
  ASSERT_TRUE(WaitForLog(kSent));
  std::string log = dirs.PipeLog();
  EXPECT_EQ(log.find("DosOpen"), log.rfind("DosOpen")) << "one endpoint attached, once";
}

// A presence test that takes its time, as a real bus's does: a probe is long enough to be caught
// in the middle.
BOOL SlowPresenceTest(ULONG addr) {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  return fakebus::Test(addr);
}

// The host calls PLINIT again and again while the link thread tunes. Devices answer at 0xC6 and
// 0xC2, so a probe half done holds 0xC6, and a table half copied holds a mix of two tables: no
// tuning may ever see either. A thread sanitizer also sees the threads' use of Pl and i2c_addr.
TEST_F(Link, PlinitCalledAgainWhileTheLinkTunesIsHarmless) {
  fakebus::TheBus().Answer({0xC6, 0xC2});
  PLCALLS table = fakebus::Table();
  table.I2CT = SlowPresenceTest;
  ASSERT_EQ(PLINIT(&table, 0, 0), 0u);
  ASSERT_EQ(fmbridge::i2c_addr, 0xC2u);
  HFILE remote = Attach();
  // The link thread runs: the hook is set and cleared under the bus's lock.
  fakebus::OnWrite([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });

  std::string records;
  for (int i = 0; i < 100; ++i) records += Record(lumitune::kTune, 88.0 + i * 0.1);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop) {
      PLCALLS fresh = fakebus::Table();  // a new table each time, from a new place
      fresh.I2CT = SlowPresenceTest;
      PLINIT(&fresh, 0, 0);
    }
  });
  const size_t kTunings = 400;
  bool tuned = WaitFor([&] {
    if (Send(remote, records) != NO_ERROR) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return fakebus::Writes().size() >= 2 * kTunings;
  }, std::chrono::seconds(60));
  stop = true;
  host.join();
  fakebus::OnWrite(nullptr);
  DosClose(remote);
  ASSERT_TRUE(tuned) << "the link did not tune";

  std::vector<fakebus::Write> writes = fakebus::Writes();
  size_t wrong = 0;
  for (const fakebus::Write& w : writes) wrong += w.addr != 0xC2u || w.fourth != 1;
  EXPECT_EQ(wrong, 0u) << "of " << writes.size() << " writes, some went elsewhere";
  EXPECT_GT(fakebus::TheBus().Probes().size(), 8u * 3) << "PLINIT ran again meanwhile";
}

// With no room for the thread's stack, the module runs without a link. The C library keeps the
// stacks of ended threads for reuse, and one from a link thread that an earlier test ended would
// serve the new thread without any new address space: so the limit is tried in a fresh copy of
// this binary that runs this test alone.
TEST_F(Link, WithoutALinkThreadTheHotkeyStillTunes) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer cannot run under a tight address-space limit";
  if (std::getenv("VIDORA_LINK_TEST_ALONE") == nullptr) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    testutil::Command alone("/proc/self/exe",
                            {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    alone.env = {{"VIDORA_LINK_TEST_ALONE", "1"}};
    testutil::Finished run = testutil::Run(alone);
    EXPECT_EQ(run.ExitStatus(), 0) << run.out << run.err;
    return;
  }
  testutil::ForkedChild child([] {
    std::ofstream("freq") << "101.7\n";
    // Address space for what the process has now and a little more: not for a thread's stack.
    std::string status = ReadFile("/proc/self/status");
    size_t at = status.find("VmSize:");
    long kb = std::strtol(status.c_str() + at + 7, nullptr, 10);
    rlimit limit{static_cast<rlim_t>(kb + 256) * 1024, static_cast<rlim_t>(kb + 256) * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    PLCALLS table = fakebus::Table();
    if (PLINIT(&table, 0, 0) != 0) return 11;
    if (fmbridge::Inited != 1) return 12;
    if (ThreadCount() != 1) return 13;
    if (PLPRESS('F', 0) != 0) return 14;
    if (fakebus::Writes().size() != 2) return 15;
    if (PLDONE() != 0) return 16;
    return 0;
  });
  int code = child.Wait();
  ASSERT_LT(code, 128) << (code < 0 ? "hung" : "signal " + std::to_string(code - 128));
  EXPECT_EQ(code, 0);
}

}  // namespace
