// A pipe directory the module must not use: a symbolic link, another user's, or open to others.
// The module then has no link, says so in its link log with the refusal's code, puts nothing in
// or behind that directory, and goes on as a hotkey radio.
#include <sys/stat.h>

#include "badinput_fixture.h"

namespace {

using namespace badinput;
using PipeDirInput = BadInput;

TEST_F(PipeDirInput, ARefusedPipeDirectoryCostsOnlyTheLink) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& dir, const std::filesystem::path& target);
  };
  const Case cases[] = {
      {"a symbolic link to a private directory",
       [](const std::filesystem::path& dir, const std::filesystem::path& target) {
         std::filesystem::create_directory(target);
         chmod(target.c_str(), 0700);
         std::filesystem::create_directory_symlink(target, dir);
       }},
      {"open to others",
       [](const std::filesystem::path& dir, const std::filesystem::path&) {
         std::filesystem::create_directory(dir);
         chmod(dir.c_str(), 0777);
       }},
      {"another user's",
       [](const std::filesystem::path& dir, const std::filesystem::path&) {
         std::filesystem::create_directory(dir);
         chmod(dir.c_str(), 0700);
         if (chown(dir.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give it away";
       }},
  };
  testutil::WriteFile("freq", "101.7\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path dir = cwd_.Path() / "pipes";
    std::filesystem::path target = cwd_.Path() / "elsewhere";
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(target);
    c.make(dir, target);
    if (IsSkipped()) return;
    std::filesystem::remove("pipe.log");  // the last case's
    size_t tunings = Tunings();
    Start();
    ASSERT_TRUE(WaitFor([&] { return PipeLog().find("DosConnectNPipe") != std::string::npos; }));
    std::string log = PipeLog();
    EXPECT_NE(log.find("DosOpen [5]\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DosCreateNPipe [5]\r\n"), std::string::npos) << log;
    EXPECT_EQ(module_.Press('F'), 0u);
    EXPECT_EQ(Tunings(), tunings + 1) << "the hotkey still tunes";
    EXPECT_LT(Stop(), 1.5);
    for (const auto& where : {dir, target}) {
      std::error_code ec;
      if (std::filesystem::is_directory(where, ec)) {
        EXPECT_TRUE(std::filesystem::is_empty(where)) << where << " was written in";
      }
    }
  }
}

}  // namespace
