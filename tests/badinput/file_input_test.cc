// Bad files in the host's working directory: a "freq" that holds junk, a megabyte or a FIFO
// that someone holds open; logs that cannot be created. The hotkey answers at once, tunes only
// from a number, and the logs cost only their lines.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "badinput_fixture.h"
#include "forked_child.h"
#include "time_scale.h"
#include "vidora_pipe_home.h"

namespace {

using namespace badinput;
using FileInput = BadInput;

// Presses F; the seconds it took and the tunings it made.
struct Press {
  double seconds;
  std::vector<fakebus::Tuning> tunings;
};

class HotkeyInput : public BadInput {
 protected:
  void SetUp() override {
    BadInput::SetUp();
    Start();
  }
  Press PressF() {
    size_t before = Tunings();
    auto begin = Clock::now();
    EXPECT_EQ(module_.Press('F'), 0u);
    return Press{std::chrono::duration<double>(Clock::now() - begin).count(), TuningsSince(before)};
  }
};

TEST_F(HotkeyInput, FreqOfJunkOrAMegabyteTunesFromItsFirst127Characters) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* what;
    std::string content;
    int32_t divider;  // what the press tunes
  };
  const Case cases[] = {
      {"an image's header", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kDivider60},
      {"every byte 0xFF", std::string(4096, '\xFF'), kDivider60},
      {"4 KiB of noise", noise, kDivider60},
      {"a line of a megabyte of nines", std::string(1 << 20, '9') + "\n", kDivider900},
      {"a megabyte of ones without a line feed", std::string(1 << 20, '1'), kDivider900},
      {"a megabyte of blanks, then a number", std::string(1 << 20, ' ') + "101.7\n", kDivider60},
      {"a number, then a megabyte of junk", "101.7" + std::string(1 << 20, '\x01'), 0x08C8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile("freq", c.content);
    Press press = PressF();
    EXPECT_LT(press.seconds, 0.5 * testutil::kTimeScale);
    ASSERT_EQ(press.tunings.size(), 1u);
    EXPECT_EQ(press.tunings[0].divider, c.divider);
  }
}

// A FIFO whose writer keeps it open and says nothing would hang a reader for good.
TEST_F(HotkeyInput, FreqThatIsAFifoSomeoneHoldsOpenDoesNotHang) {
  ASSERT_EQ(mkfifo("freq", 0600), 0);
  int reader = open("freq", O_RDONLY | O_NONBLOCK);  // lets the writer's open go through
  int writer = open("freq", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  for (const char* state : {"nothing written", "a frequency written"}) {
    SCOPED_TRACE(state);
    Press press = PressF();
    EXPECT_LT(press.seconds, 0.5 * testutil::kTimeScale);
    EXPECT_TRUE(press.tunings.empty()) << "a FIFO is not a file to read a frequency from";
    ASSERT_EQ(write(writer, "101.7\n", 6), 6);
  }
  close(writer);
  close(reader);
}

// A thread blocked opening a FIFO, as `echo 101.7 > freq` or `cat kavtun.log` is until the
// other end is opened; once let go it passes one line through.
class BlockedOnFifo {
 public:
  BlockedOnFifo(const char* name, bool writes) : name_(name), writes_(writes) {
    std::filesystem::remove(name);
    EXPECT_EQ(mkfifo(name, 0600), 0);
    thread_ = std::thread([this] {
      tid_ = gettid();
      int fd = open(name_, writes_ ? O_WRONLY : O_RDONLY);  // waits for the other end
      if (fd < 0) return;
      if (writes_) {
        [[maybe_unused]] ssize_t n = write(fd, "101.7\n", 6);
      } else {
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) line_.assign(buffer, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
  ~BlockedOnFifo() {
    if (thread_.joinable()) Release();
  }
  // Whether the thread has come to wait in its open (the kernel names the call it is in).
  bool Waiting() const {
    std::string call = testutil::ReadFile("/proc/self/task/" + std::to_string(tid_.load()) + "/syscall");
    return tid_ != 0 && std::atol(call.c_str()) == SYS_openat;
  }
  // Opens the other end, as the blocked end's partner would: the line that then passes, empty
  // if the blocked end had already been let go (and its line lost).
  std::string Release() {
    std::string line;
    if (writes_) {
      int fd = open(name_, O_RDONLY | O_NONBLOCK);
      pollfd ready{fd, POLLIN, 0};
      char buffer[64];
      ssize_t n = poll(&ready, 1, 5000) == 1 ? read(fd, buffer, sizeof buffer) : 0;
      if (n > 0) line.assign(buffer, static_cast<size_t>(n));
      close(fd);
      thread_.join();
    } else {
      int fd = open(name_, O_WRONLY | O_NONBLOCK);  // ENXIO: no reader waits any more
      if (fd >= 0) {
        [[maybe_unused]] ssize_t n = write(fd, "101.7\n", 6);
        close(fd);
      } else {
        int unblock = open(name_, O_WRONLY | O_NONBLOCK);  // none there: nothing to let go
        if (unblock >= 0) close(unblock);
      }
      thread_.join();
      line = line_;
    }
    return line;
  }

 private:
  const char* name_;
  bool writes_;
  std::string line_;
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

// A press looks at "freq" and at the tuner log without opening a FIFO of either name: the
// writer blocked in `echo 101.7 > freq`, or the reader in `cat kavtun.log`, stays blocked and
// its line is not lost.
TEST_F(HotkeyInput, AFifoNamedFreqOrKavtunLogIsNeverOpened) {
  struct Case {
    const char* name;
    bool blockedWriter;
  };
  for (const Case& c : {Case{"freq", true}, Case{"kavtun.log", false}}) {
    SCOPED_TRACE(c.name);
    if (c.name != std::string("freq")) testutil::WriteFile("freq", "99.5\n");
    BlockedOnFifo fifo(c.name, c.blockedWriter);
    ASSERT_TRUE(WaitFor([&] { return fifo.Waiting(); }));
    Press press = PressF();
    EXPECT_LT(press.seconds, 0.5 * testutil::kTimeScale);
    EXPECT_EQ(fifo.Release(), "101.7\n") << "the blocked end was let go by the press";
    std::filesystem::remove(c.name);
  }
}

// A FIFO in place of a log, held by a reader that never reads and already full: a module that
// wrote into it would stop inside the press, under the tuning lock, and the link thread with it.
// Each call runs on a thread of its own; should one be held, the FIFOs are drained to free it
// and the test fails.
class FullFifo {
 public:
  explicit FullFifo(const char* name) {
    EXPECT_EQ(mkfifo(name, 0600), 0);
    reader_ = open(name, O_RDONLY | O_NONBLOCK);
    writer_ = open(name, O_WRONLY | O_NONBLOCK);
    EXPECT_GE(writer_, 0);
    std::string chunk(4096, 'x');
    while (write(writer_, chunk.data(), chunk.size()) > 0) filled_ += chunk.size();
  }
  ~FullFifo() {
    close(writer_);
    close(reader_);
  }
  // Reads what is in it; how many bytes.
  size_t Drain() {
    char buffer[4096];
    size_t got = 0;
    for (ssize_t n; (n = read(reader_, buffer, sizeof buffer)) > 0;) got += static_cast<size_t>(n);
    return got;
  }
  size_t Filled() const { return filled_; }

 private:
  int reader_ = -1, writer_ = -1;
  size_t filled_ = 0;
};

bool ReturnsWhileHeld(const std::function<void()>& call, FullFifo& a, FullFifo& b) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  bool returned = WaitFor([&] { return done.load(); });
  while (!done) {  // held after all: free it, so that the test can end
    a.Drain();
    b.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  caller.join();
  return returned;
}

TEST_F(FileInput, LogsThatAreFullFifosCostOnlyTheirLines) {
  FullFifo tunerLog("kavtun.log");
  FullFifo linkLog("pipe.log");
  testutil::WriteFile("freq", "101.7\n");
  EXPECT_TRUE(ReturnsWhileHeld([&] { Start(); }, tunerLog, linkLog)) << "PLINIT";
  EXPECT_TRUE(ReturnsWhileHeld([&] { EXPECT_EQ(module_.Press('F'), 0u); }, tunerLog, linkLog))
      << "PLPRESS";
  EXPECT_EQ(Tunings(), 1u) << "the press tuned";
  Join();
  Send(Record(lumitune::kTune, 99.5));
  EXPECT_TRUE(WaitForTunings(2)) << "the link tunes";
  EXPECT_TRUE(ReturnsWhileHeld([&] { Stop(); }, tunerLog, linkLog)) << "PLDONE";
  EXPECT_EQ(tunerLog.Drain(), tunerLog.Filled()) << "no line went into the FIFO";
  EXPECT_EQ(linkLog.Drain(), linkLog.Filled());
}

TEST_F(FileInput, TunerLogThatIsADirectoryAtStart) {
  std::filesystem::create_directory("kavtun.log");
  testutil::WriteFile("freq", "101.7\n");
  Start();
  EXPECT_EQ(module_.Press('F'), 0u);
  Join();
  Send(Record(lumitune::kTune, 99.5));
  ASSERT_TRUE(WaitForTunings(2)) << "the hotkey and the link both tune";
  EXPECT_TRUE(std::filesystem::is_directory("kavtun.log"));
}

TEST_F(FileInput, LinkLogThatIsADirectory) {
  std::filesystem::create_directory("pipe.log");
  Start();
  Join();
  Send(Record(lumitune::kTune, 99.5));
  ASSERT_TRUE(WaitForTunings(1)) << "the link works without its log";
  std::string presence;
  ASSERT_TRUE(WaitFor([&] {
    char buffer[64];
    ULONG got = 0;
    if (DosRead(remote_.Handle(), buffer, sizeof buffer, &got) == NO_ERROR) presence.append(buffer, got);
    return presence.size() >= 9;
  })) << "and goes on announcing itself";
  EXPECT_EQ(presence.substr(0, 9), std::string(9, '\0'));
  EXPECT_TRUE(std::filesystem::is_directory("pipe.log"));
}

// A working directory the host cannot write in: both logs cost only their lines. Root writes
// anywhere, so the module runs in a child that has become nobody. The child is forked before
// any thread exists (no fixture of threads here): a forked thread-less copy may start its own.
TEST(ReadOnlyWorkingDirectory, BothLogsCostOnlyTheirLines) {
  constexpr uid_t kNobody = 65534;
  testutil::TempCwd cwd{testutil::ReachableByOthers()};
  testutil::LoadedModule module(FMBRIDGE_SO);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  fakebus::ResetPresized(100);
  PLCALLS table = fakebus::Table();
  std::filesystem::path ro = cwd.Path() / "ro";
  std::filesystem::path pipes = cwd.Path() / "nobody-pipes";
  std::filesystem::create_directory(ro);
  std::filesystem::create_directory(pipes);
  testutil::WriteFile(ro / "freq", "101.7\n");
  chmod((ro / "freq").c_str(), 0644);
  chmod(pipes.c_str(), 0700);
  chmod(cwd.Path().c_str(), 0711);
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown(pipes.c_str(), kNobody, kNobody), 0);
    chmod(ro.c_str(), 0755);  // root's: nobody may enter and read, not write
  } else {
    chmod(ro.c_str(), 0555);
  }
  std::fflush(nullptr);
  testutil::ForkedChild child([&] {
    if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 10;
    if (chdir(ro.c_str()) != 0) return 11;
    if (access(".", W_OK) == 0) return 10;  // this user can write here after all
    setenv(lumitune::kPipeDirectoryVariable, pipes.c_str(), 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);  // the module's line per read
    if (module.Init(&table) != 0) return 12;
    if (module.Press('F') != 0 || fakebus::Tunings() != 1) return 13;
    HFILE remote = NULLHANDLE;
    bool joined = WaitFor([&] {
      return testutil::OpenClient(&remote) == NO_ERROR;
    });
    if (!joined) return 14;
    std::string record = Record(lumitune::kTune, 99.5);
    ULONG written = 0;
    DosWrite(remote, record.data(), static_cast<ULONG>(record.size()), &written);
    if (!WaitFor([] { return fakebus::Tunings() >= 2; })) return 15;
    if (module.Done() != 0) return 16;
    if (access("kavtun.log", F_OK) == 0 || access("pipe.log", F_OK) == 0) return 17;
    return 0;
  });
  int code = child.Wait();
  ASSERT_TRUE(code >= 0 && code < 128) << "the module's host died or hung";
  if (code == 10) GTEST_SKIP() << "no user here that cannot write the directory";
  EXPECT_EQ(code, 0)
      << "11 chdir, 12 PLINIT, 13 the hotkey did not tune, 14 no pipe, 15 the link did not tune, "
         "16 PLDONE, 17 a log was created";
}

}  // namespace
