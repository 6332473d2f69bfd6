// A pipe directory the module must not use: a symbolic link, another user's, or open to others.
// The module then has no link, says so in its link log with the refusal's code and on standard
// error with the directory and the reason, puts nothing in or behind that directory, and goes on
// as a hotkey radio.
#include <sys/stat.h>

#include "badinput_fixture.h"
#include "unprivileged.h"
#include "vidora_pipe_home.h"

namespace {

using namespace badinput;
using PipeDirInput = BadInput;

TEST_F(PipeDirInput, ARefusedPipeDirectoryCostsOnlyTheLink) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    // Makes the case; the pipe directory to name and the reason the module must give.
    std::pair<fs::path, std::string> (*make)(const fs::path& dir, const fs::path& target);
  };
  const Case cases[] = {
      {"a symbolic link to a private directory",
       [](const fs::path& dir, const fs::path& target) {
         fs::create_directory(target);
         chmod(target.c_str(), 0700);
         fs::create_directory_symlink(target, dir);
         return std::pair{dir, std::string("a symbolic link")};
       }},
      {"open to others",
       [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         chmod(dir.c_str(), 0777);
         return std::pair{dir, std::string("open to group and others (mode 0777)")};
       }},
      {"another user's",
       [](const fs::path& dir, const fs::path&) {
         uid_t owner = 0;
         fs::path other = testutil::AnotherUsersDirectory(dir, &owner);
         return std::pair{other, "owned by uid " + std::to_string(owner)};
       }},
  };
  testutil::WriteFile("freq", "101.7\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = cwd_.Path() / "pipes";
    fs::path target = cwd_.Path() / "elsewhere";
    fs::remove_all(dir);
    fs::remove_all(target);
    auto [pipeDir, reason] = c.make(dir, target);
    ASSERT_FALSE(pipeDir.empty()) << "cannot make this case here";
    setenv(lumitune::kPipeDirectoryVariable, pipeDir.c_str(), 1);
    fs::remove("pipe.log");  // the last case's
    size_t tunings = Tunings();
    testing::internal::CaptureStderr();
    Start();
    ASSERT_TRUE(WaitFor([&] { return PipeLog().find("DosConnectNPipe") != std::string::npos; }));
    LetTwoCyclesPass();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fmbridge: pipe directory " + pipeDir.string() + " refused: " + reason + "\n")
        << "named once, with the reason";
    std::string log = PipeLog();
    EXPECT_NE(log.find("DosOpen [5]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DosCreateNPipe [5]\r\n"), std::string::npos) << log;
    EXPECT_EQ(module_.Press('F'), 0u);
    EXPECT_EQ(Tunings(), tunings + 1) << "the hotkey still tunes";
    EXPECT_LT(Stop(), 1.5);
    for (const auto& where : {dir, target}) {
      std::error_code ec;
      if (fs::is_directory(where, ec)) {
        EXPECT_TRUE(fs::is_empty(where)) << where << " was written in";
      }
    }
    if (pipeDir == "/") {
      EXPECT_FALSE(fs::exists("/BROOKTREE") || fs::exists("/BROOKTREE.lock"));
    }
  }
}

}  // namespace

namespace {

using namespace badinput;
using PipeDirInput = BadInput;
namespace fs = std::filesystem;

// The directory is judged whenever the socket or the lock file is made again, not only at the
// start: one that has become refusable while the module served is refused there, named once on
// standard error, and nothing is made in it; once it is private again the pipe comes back.
TEST_F(PipeDirInput, ADirectoryThatBecomesRefusableIsRefusedAtEveryRemaking) {
  struct Case {
    const char* what;
    bool connected;       // a remote is attached when the directory opens up, and leaves
    const char* removed;  // the file removed, if any
  };
  const Case cases[] = {
      {"the socket removed", false, "BROOKTREE"},
      {"the lock file removed", false, "BROOKTREE.lock"},
      {"the remote leaves", true, nullptr},
  };
  fs::path dir = cwd_.PipeDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("pipe.log");
    Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "BROOKTREE"); }));
    if (c.connected) {
      Join();
      ASSERT_TRUE(WaitFor([&] { return PipeLog().find(": 9\r\n") != std::string::npos; }))
          << "the module writes to the remote";
    }
    testing::internal::CaptureStderr();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    if (c.removed != nullptr) fs::remove(dir / c.removed);
    if (c.connected) Leave();
    ASSERT_TRUE(WaitFor([&] { return PipeLog().find("DosConnectNPipe [5]\r\n") != std::string::npos; }));
    LetTwoCyclesPass();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fmbridge: pipe directory " + dir.string() +
                  " refused: open to group and others (mode 0777)\n")
        << "named once, with the reason";
    if (c.removed != nullptr) {
      EXPECT_FALSE(fs::exists(dir / c.removed)) << "not made again in a refused directory";
    }
    HFILE client = NULLHANDLE;
    EXPECT_NE(testutil::OpenClient(&client), NO_ERROR) << "nobody is served there";
    if (client != NULLHANDLE) DosClose(client);

    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    Join();
    size_t tunings = Tunings();
    Send(Record(lumitune::kTune, 101.7));
    EXPECT_TRUE(WaitForTunings(tunings + 1)) << "served again once the directory is private";
    Leave();
    EXPECT_LT(Stop(), 1.5);
  }
}

// A pipe directory whose path leaves no room for the pipe's socket: named once on standard error
// as a refused directory is, with the reason, rather than only a code in the link log.
TEST_F(PipeDirInput, APipeDirectoryTooLongForTheSocketIsNamedOnce) {
  std::string dir = cwd_.Path().string() + "/" + std::string(120, 'd');
  setenv(lumitune::kPipeDirectoryVariable, dir.c_str(), 1);
  size_t lockPath = dir.size() + std::string("/BROOKTREE.lock").size();
  testing::internal::CaptureStderr();
  Start();
  ASSERT_TRUE(WaitFor([&] { return PipeLog().find("DosConnectNPipe") != std::string::npos; }));
  LetTwoCyclesPass();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fmbridge: pipe directory " + dir + " refused: too long for a pipe's socket " +
                "(BROOKTREE.lock in it takes " + std::to_string(lockPath) + " bytes, at most 107)\n");
  EXPECT_NE(PipeLog().find("DosOpen [206]\r\nDosCreateNPipe [206]\r\n"), std::string::npos)
      << PipeLog();
  testutil::WriteFile("freq", "101.7\n");
  size_t tunings = Tunings();
  EXPECT_EQ(module_.Press('F'), 0u);
  EXPECT_EQ(Tunings(), tunings + 1) << "the hotkey still tunes";
  EXPECT_LT(Stop(), 1.5);
}

// A directory put where the socket was: a listen never replaces one, so the module says why on
// standard error, once; when the directory goes, the pipe comes back as after a removal.
TEST_F(PipeDirInput, ADirectoryInTheSocketsPlaceIsNamedAndThePipeComesBackWhenItGoes) {
  fs::path socket = cwd_.PipeDir() / "BROOKTREE";
  Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(socket); }));
  testing::internal::CaptureStderr();
  fs::remove(socket);
  fs::create_directory(socket);
  ASSERT_TRUE(WaitFor([&] { return PipeLog().find("DosConnectNPipe [230]\r\n") != std::string::npos; }));
  LetTwoCyclesPass();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fmbridge: pipe socket " + socket.string() +
                " cannot be made: a directory is in its place\n");
  fs::remove(socket);
  Join();
  size_t tunings = Tunings();
  Send(Record(lumitune::kTune, 101.7));
  EXPECT_TRUE(WaitForTunings(tunings + 1));
  Leave();
  EXPECT_LT(Stop(), 1.5);
}

}  // namespace
