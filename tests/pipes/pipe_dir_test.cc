// Where pipes live, and the pipe directories that are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "pipe_fixture.h"

namespace {

using namespace pipetest;
using PipeDir = PipeDirTest;

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Both roles refused, and nothing made in the directory.
void ExpectRefused(const std::filesystem::path& where, const std::vector<std::string>& before) {
  HPIPE server = 4;
  EXPECT_EQ(Create(&server), ERROR_ACCESS_DENIED);
  EXPECT_EQ(server, NULLHANDLE);
  HFILE client = 4;
  EXPECT_EQ(Open(&client), ERROR_ACCESS_DENIED);
  std::string path;
  EXPECT_EQ(PipeSocketPath(kName, &path), ERROR_ACCESS_DENIED);
  std::vector<std::string> after;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(where, ec))
    after.push_back(e.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

TEST_F(PipeDir, MadePrivateWhateverTheUmask) {
  mode_t old = umask(0);
  HPIPE server;
  ASSERT_EQ(Create(&server), NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED);
  umask(old);
  EXPECT_EQ(ModeOf(Dir()), 0700u);
  EXPECT_EQ(ModeOf(SocketPath()), 0600u);
  EXPECT_EQ(ModeOf(LockPath()), 0600u);
  DosClose(server);

  // A umask that would take the owner's own bits does not lock the owner out.
  std::filesystem::remove_all(Dir());
  old = umask(0777);
  ASSERT_EQ(Create(&server), NO_ERROR);
  umask(old);
  EXPECT_EQ(ModeOf(Dir()), 0700u);
  DosClose(server);
}

TEST_F(PipeDir, WhichDirectory) {
  std::string path;
  ASSERT_EQ(PipeSocketPath(kName, &path), NO_ERROR);
  EXPECT_EQ(path, (Dir() / "BROOKTREE").string());

  // Without the layer's own variable: the runtime directory.
  unsetenv("VIDORA_PIPE_DIR");
  setenv("XDG_RUNTIME_DIR", Parent().c_str(), 1);
  ASSERT_EQ(PipeSocketPath("\\PIPE\\x", &path), NO_ERROR);
  EXPECT_EQ(path, (Parent() / "vidora-pipes" / "X").string());
  EXPECT_EQ(ModeOf(Parent() / "vidora-pipes"), 0700u);

  // Relative directories are ignored: the two ends need not share a current directory.
  setenv("VIDORA_PIPE_DIR", "relative/pipes", 1);
  ASSERT_EQ(PipeSocketPath("\\PIPE\\x", &path), NO_ERROR);
  EXPECT_EQ(path, (Parent() / "vidora-pipes" / "X").string());

  // Neither: a directory of this user's own in /tmp.
  unsetenv("VIDORA_PIPE_DIR");
  unsetenv("XDG_RUNTIME_DIR");
  std::string fallback = "/tmp/vidora-pipes-" + std::to_string(geteuid());
  bool existed = std::filesystem::exists(fallback);
  ASSERT_EQ(PipeSocketPath("\\PIPE\\x", &path), NO_ERROR);
  EXPECT_EQ(path, fallback + "/X");
  EXPECT_EQ(ModeOf(fallback), 0700u);
  if (!existed) rmdir(fallback.c_str());
}

TEST_F(PipeDir, RefusedWhenOpenToOthers) {
  for (mode_t mode : {0750, 0705, 0770, 0701, 0777, 01777}) {
    std::filesystem::create_directory(Dir());
    ASSERT_EQ(chmod(Dir().c_str(), mode), 0);
    SCOPED_TRACE(mode);
    ExpectRefused(Dir(), {});
    EXPECT_EQ(ModeOf(Dir()), mode) << "the layer does not change a directory it did not make";
    std::filesystem::remove_all(Dir());
  }
}

TEST_F(PipeDir, RefusedWhenASymlink) {
  std::filesystem::path real = Parent() / "real";
  ASSERT_TRUE(std::filesystem::create_directory(real));
  ASSERT_EQ(chmod(real.c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(real, Dir());
  ExpectRefused(real, {});
  EXPECT_TRUE(std::filesystem::is_symlink(Dir()));
}

TEST_F(PipeDir, RefusedWhenNotADirectory) {
  std::ofstream(Dir()) << "file";
  ExpectRefused(Parent(), {"pipes"});
}

TEST_F(PipeDir, RefusedWhenAnotherUsersDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  ASSERT_TRUE(std::filesystem::create_directory(Dir()));
  ASSERT_EQ(chmod(Dir().c_str(), 0700), 0);
  ASSERT_EQ(chown(Dir().c_str(), 65534, 65534), 0);
  ExpectRefused(Dir(), {});
}

TEST_F(PipeDir, ParentMissing) {
  setenv("VIDORA_PIPE_DIR", (Parent() / "no" / "such").c_str(), 1);
  HPIPE server;
  EXPECT_EQ(Create(&server), ERROR_PATH_NOT_FOUND);
  HFILE client;
  EXPECT_EQ(Open(&client), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(Parent() / "no"));
}

TEST_F(PipeDir, PlantedLockFileLinkIsRefused) {
  // Someone who could write the directory must not make the server write through a link.
  std::filesystem::create_directory(Dir());
  chmod(Dir().c_str(), 0700);
  std::filesystem::path target = Parent() / "target";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, LockPath());
  HPIPE server;
  EXPECT_EQ(Create(&server), ERROR_ACCESS_DENIED);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

}  // namespace
