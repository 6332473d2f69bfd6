// Which files the modules open, and how: regular files only, never waiting on a FIFO, and no link
// followed in a directory others may change, while the user's own links in a private directory
// keep working. The rule lives in OpenRegularFile; the streams of the logs and of "freq" go
// through it, so the cases are driven through OpenTextStream.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "forked_child.h"
#include "regular_file.h"
#include "testutil.h"
#include "textstream.h"

namespace fs = std::filesystem;
using testutil::ReadFile;

namespace {

constexpr uid_t kOtherUser = 65534;
const std::string kPrecious = "precious\n";

// Runs `body` in a child, as another user where this process may become one (it runs as root);
// the child's exit code, or -1 if it did not exit.
int InChild(const std::function<int()>& body, bool asOtherUser) {
  testutil::ForkedChild child([&] {
    if (asOtherUser && (setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0))
      return 100;
    return body();
  });
  int code = child.Wait();
  return code >= 0 && code < 128 ? code : -1;
}

class SharedDir : public ::testing::Test {
 protected:
  void SetUp() override {
    victim = cwd.Path() / "victim";
    absent = cwd.Path() / "absent";
    testutil::WriteFile(victim, kPrecious);
  }
  // A directory of the given mode, whatever the umask.
  fs::path Dir(const std::string& name, mode_t mode) {
    fs::path dir = cwd.Path() / name;
    EXPECT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(chmod(dir.c_str(), mode), 0);
    return dir;
  }
  // Opens `path` and writes a line if it opened for writing; whether it opened.
  static bool Open(const fs::path& path, const char* mode, int* err = nullptr) {
    errno = 0;
    FILE* stream = OpenTextStream(path.c_str(), mode);
    if (err) *err = errno;
    if (stream == nullptr) return false;
    if (mode[0] != 'r') std::fputs("line\n", stream);
    std::fclose(stream);
    return true;
  }
  void ExpectUntouched() {
    EXPECT_EQ(ReadFile(victim), kPrecious) << "the link's target was written";
    EXPECT_FALSE(fs::exists(absent)) << "a file was created where the link points";
  }

  // Another user must reach it: some cases make it passable (0711) for a child of another uid.
  testutil::TempCwd cwd{testutil::ReachableByOthers()};
  fs::path victim, absent;
};

struct DirCase {
  const char* what;
  mode_t mode;
  bool followsLinks;
};

const DirCase kDirs[] = {
    {"private 0700", 0700, true},
    {"group-writable 0770", 0770, false},
    {"world-writable 0777", 0777, false},
    {"sticky 01777, as /tmp", 01777, false},
    {"sticky 01700", 01700, false},
};

TEST_F(SharedDir, LinksAreFollowedOnlyInAPrivateDirectory) {
  int n = 0;
  for (const DirCase& dir : kDirs) {
    SCOPED_TRACE(dir.what);
    fs::path at = Dir("d" + std::to_string(n++), dir.mode);
    ASSERT_EQ(symlink(victim.c_str(), (at / "log").c_str()), 0);
    ASSERT_EQ(symlink(absent.c_str(), (at / "new").c_str()), 0);
    for (const char* mode : {"w+", "a", "r"}) {
      SCOPED_TRACE(mode);
      int err = 0;
      bool opened = Open(at / "log", mode, &err);
      EXPECT_EQ(opened, dir.followsLinks);
      if (!dir.followsLinks) {
        EXPECT_EQ(err, ELOOP);
      }
      if (mode[0] != 'r') {
        EXPECT_EQ(Open(at / "new", mode), dir.followsLinks);
      }
      if (dir.followsLinks) {
        EXPECT_EQ(ReadFile(victim), mode[0] == 'w' ? "line\r\n"
                                  : mode[0] == 'a' ? kPrecious + "line\r\n"
                                                   : kPrecious);
        testutil::WriteFile(victim, kPrecious);
        std::error_code ec;
        fs::remove(absent, ec);
      } else {
        ExpectUntouched();
      }
    }
    // A plain file of that name is the log in any directory.
    fs::remove(at / "log");
    EXPECT_TRUE(Open(at / "log", "a"));
    EXPECT_EQ(ReadFile(at / "log"), "line\r\n");
  }
}

TEST_F(SharedDir, ASecondNameOfAFileCountsAsALinkWhereOthersMayWrite) {
  int n = 0;
  for (const DirCase& dir : kDirs) {
    SCOPED_TRACE(dir.what);
    fs::path at = Dir("d" + std::to_string(n++), dir.mode);
    ASSERT_EQ(link(victim.c_str(), (at / "log").c_str()), 0);
    int err = 0;
    EXPECT_EQ(Open(at / "log", "w+", &err), dir.followsLinks);
    if (!dir.followsLinks) {
      EXPECT_EQ(err, EMLINK);
      EXPECT_EQ(ReadFile(victim), kPrecious);
    }
    fs::remove(at / "log");
    testutil::WriteFile(victim, kPrecious);
  }
}

// A link in the working directory itself, named as the modules name their files.
TEST_F(SharedDir, BareNamesInTheWorkingDirectoryFollowTheSameRule) {
  ASSERT_EQ(symlink(victim.c_str(), "kavtun.log"), 0);
  EXPECT_TRUE(Open("kavtun.log", "a")) << "the user's own link in a private directory";
  EXPECT_EQ(ReadFile(victim), kPrecious + "line\r\n");
  testutil::WriteFile(victim, kPrecious);
  ASSERT_EQ(chmod(".", 0777), 0);
  int err = 0;
  EXPECT_FALSE(Open("kavtun.log", "w+", &err));
  EXPECT_EQ(err, ELOOP);
  ExpectUntouched();
}

// Another user plants the links in a sticky directory that all may write, as /tmp is; the
// module's user then opens its logs there. As root the planter is a child that has become
// another user; run by a normal user, the planter is that user (the directory's mode decides).
TEST_F(SharedDir, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  ASSERT_EQ(chmod(cwd.Path().c_str(), 0711), 0);  // the other user may pass through to it
  fs::path tmp = Dir("tmp", 01777);
  int planted = InChild(
      [&] {
        return symlink(victim.c_str(), (tmp / "kavtun.log").c_str()) == 0 &&
                       symlink(absent.c_str(), (tmp / "pipe.log").c_str()) == 0
                   ? 0
                   : 1;
      },
      geteuid() == 0);
  ASSERT_EQ(planted, 0);
  for (const char* mode : {"w+", "a", "r"}) {
    EXPECT_FALSE(Open(tmp / "kavtun.log", mode)) << mode;
    EXPECT_FALSE(Open(tmp / "pipe.log", mode)) << mode;
  }
  ExpectUntouched();
}

// Another user leaves regular files of their own, writable by all, where the module's logs and
// its "freq" go in a sticky directory: the module's user neither writes nor reads them, as the
// kernel's protected_regular refuses creating through them. The directory's owner's own file is
// taken. As root the planter is a child that has become another user; run by a normal user,
// there is no other user to be, and the files, the user's own, are taken.
TEST_F(SharedDir, AnotherUsersFilesInAStickyDirectoryAreLeftAlone) {
  ASSERT_EQ(chmod(cwd.Path().c_str(), 0711), 0);
  fs::path tmp = Dir("tmp", 01777);
  const char* names[] = {"kavtun.log", "pipe.log", "freq"};
  bool asRoot = geteuid() == 0;
  int planted = InChild(
      [&] {
        for (const char* name : names) {
          int fd = open((tmp / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
          if (fd < 0 || fchmod(fd, 0666) != 0 ||
              write(fd, kPrecious.data(), kPrecious.size()) != static_cast<ssize_t>(kPrecious.size()))
            return 1;
          close(fd);
        }
        return 0;
      },
      asRoot);
  ASSERT_EQ(planted, 0);
  for (const char* name : names) {
    for (const char* mode : {"r", "a", "w+"}) {
      SCOPED_TRACE(std::string(name) + " " + mode);
      int err = 0;
      EXPECT_EQ(Open(tmp / name, mode, &err), !asRoot);
      if (asRoot) {
        EXPECT_EQ(err, EACCES);
        EXPECT_EQ(ReadFile(tmp / name), kPrecious);
      }
    }
  }
  // The directory's owner's file, which that owner could replace at will: taken by another
  // user who may write it.
  testutil::WriteFile(tmp / "owners", kPrecious);
  ASSERT_EQ(chmod((tmp / "owners").c_str(), 0666), 0);
  EXPECT_EQ(InChild([&] { return Open(tmp / "owners", "a") ? 0 : 1; }, asRoot), 0);
  EXPECT_EQ(ReadFile(tmp / "owners"), kPrecious + "line\r\n");
}

// A directory that is not the user's own, even one only its owner can write, holds links its
// owner made: the module's user does not follow them. Another user's directory can only be made
// by root: there the module runs in a child that has become that other user, and root's link in
// root's own directory points to a file of the child's.
TEST_F(SharedDir, ALinkInAnotherUsersDirectoryIsNotFollowed) {
  if (geteuid() != 0) {
    // A normal user has no second user to be: show the other half, its own links followed.
    fs::path own = Dir("own", 0755);
    ASSERT_EQ(symlink(victim.c_str(), (own / "log").c_str()), 0);
    EXPECT_TRUE(Open(own / "log", "a"));
    return;
  }
  ASSERT_EQ(chmod(cwd.Path().c_str(), 0711), 0);
  fs::path theirs = Dir("theirs", 0755);
  ASSERT_EQ(chown(victim.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(symlink(victim.c_str(), (theirs / "log").c_str()), 0);
  int opened = InChild([&] { return Open(theirs / "log", "a") ? 1 : errno == ELOOP ? 0 : 2; },
                       true);
  EXPECT_EQ(opened, 0) << "1: followed, 2: refused for another reason, 100: no switch of user";
  EXPECT_EQ(ReadFile(victim), kPrecious);
}

// A FIFO named as a log, whose reader never reads, would take the writer's lines until its buffer
// fills and then hold the writer for good; one without a reader would make its open wait.
TEST_F(SharedDir, AFifoOrADeviceIsNeverOpened) {
  ASSERT_EQ(mkfifo("idle", 0600), 0);
  ASSERT_EQ(mkfifo("held", 0600), 0);
  int reader = open("held", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(symlink("/dev/null", "device"), 0);
  for (const char* name : {"idle", "held", "device"}) {
    for (const char* mode : {"w+", "a", "r"}) {
      int err = 0;
      EXPECT_FALSE(Open(name, mode, &err)) << name << ' ' << mode;
      // A FIFO without a reader may already refuse a writer's open (ENXIO).
      EXPECT_TRUE(err == EINVAL || (err == ENXIO && name[0] == 'i')) << name << ' ' << mode;
    }
  }
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  close(reader);
  std::filesystem::create_directory("dir");
  int err = 0;
  EXPECT_FALSE(Open("dir", "r", &err));
  EXPECT_EQ(err, EISDIR);
}

TEST_F(SharedDir, RegularFileHelperRefusesTruncationBeforeItsChecks) {
  EXPECT_EQ(OpenRegularFile("victim", O_WRONLY | O_TRUNC, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(ReadFile(victim), kPrecious);
  int fd = OpenRegularFile("victim", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a blocking descriptor";
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
}

}  // namespace
