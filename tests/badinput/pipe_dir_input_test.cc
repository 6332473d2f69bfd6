// A pipe directory the module must not use: a symbolic link, another user's, or open to others.
// The module then has no link, says so in its link log with the refusal's code and on standard
// error with the directory and the reason, puts nothing in or behind that directory, and goes on
// as a hotkey radio.
#include <sys/stat.h>

#include "badinput_fixture.h"
#include "unprivileged.h"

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
    setenv("VIDORA_PIPE_DIR", pipeDir.c_str(), 1);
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
