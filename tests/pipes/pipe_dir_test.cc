// Where pipes live, and the pipe directories that are refused, with the reasons given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "pipe_fixture.h"
#include "unprivileged.h"
#include "vidora_pipe_home.h"

namespace {

using namespace pipetest;
using PipeDir = PipeDirTest;
namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 07777777;
  return st.st_mode & 07777;
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

// Every entry under `root` with its mode, so that a check can tell that nothing was made,
// removed or changed there. Directories closed to the looker are listed, not entered.
std::map<std::string, mode_t> Tree(const fs::path& root) {
  std::map<std::string, mode_t> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    tree[it->path().string()] = ModeOf(it->path());
  }
  return tree;
}

// What went wrong, line by line: the checks run in a child too, where gtest cannot report.
struct Problems {
  std::string text;
  template <typename A, typename B>
  void Equal(const A& got, const B& want, const std::string& what) {
    if (!(got == want)) {
      text += what + ": got " + ::testing::PrintToString(got) + ", want " +
              ::testing::PrintToString(want) + "\n";
    }
  }
};

struct Prepared {
  fs::path pipeDir;    // what VIDORA_PIPE_DIR names
  std::string reason;  // the words the layer must give
  fs::path watched;    // where nothing may change
};

struct Refusal {
  const char* what;
  APIRET rc;
  // Makes the case in `parent` for a checker that runs as `owner`. An empty pipeDir: this case
  // cannot be made here (said why in reason).
  std::function<Prepared(const fs::path& parent, uid_t owner)> make;
  bool userOnly = false;  // root would pass the permission check this case is about
};

fs::path MakeDirectory(const fs::path& path, mode_t mode, uid_t owner) {
  fs::create_directory(path);
  chmod(path.c_str(), mode);
  testutil::GiveToUnprivileged(path, owner);
  return path;
}

Refusal ModeCase(const char* what, mode_t mode, const char* reason) {
  return {what, ERROR_ACCESS_DENIED, [=](const fs::path& parent, uid_t owner) {
            return Prepared{MakeDirectory(parent / "pipes", mode, owner), reason, parent};
          }};
}

const std::vector<Refusal>& Refusals() {
  static const std::vector<Refusal> cases = {
      {"a symbolic link to a private directory", ERROR_ACCESS_DENIED,
       [](const fs::path& parent, uid_t owner) {
         MakeDirectory(parent / "real", 0700, owner);
         fs::create_directory_symlink(parent / "real", parent / "pipes");
         testutil::GiveToUnprivileged(parent / "pipes", owner);
         return Prepared{parent / "pipes", "a symbolic link", parent};
       }},
      {"a regular file", ERROR_ACCESS_DENIED,
       [](const fs::path& parent, uid_t owner) {
         std::ofstream(parent / "pipes") << "file";
         testutil::GiveToUnprivileged(parent / "pipes", owner);
         return Prepared{parent / "pipes", "not a directory", parent};
       }},
      {"another user's", ERROR_ACCESS_DENIED,
       [](const fs::path& parent, uid_t owner) {
         uid_t other = 0;
         fs::path dir = testutil::AnotherUsersDirectory(parent / "pipes", &other, owner);
         if (dir.empty()) return Prepared{{}, "no directory of another user here", {}};
         return Prepared{dir, "owned by uid " + std::to_string(other), dir == "/" ? dir : parent};
       }},
      ModeCase("readable by group", 0750, "open to group (mode 0750)"),
      ModeCase("writable by group", 0770, "open to group (mode 0770)"),
      ModeCase("searchable by others", 0701, "open to others (mode 0701)"),
      ModeCase("readable by others", 0705, "open to others (mode 0705)"),
      ModeCase("writable by others", 0707, "open to others (mode 0707)"),
      ModeCase("open to all", 0777, "open to group and others (mode 0777)"),
      ModeCase("sticky and open to all", 01777, "open to group and others (mode 1777)"),
      ModeCase("closed to its owner", 0500, "closed to its owner (mode 0500)"),
      ModeCase("closed to everyone", 0000, "closed to its owner (mode 0000)"),
      {"not creatable: its parent is missing", ERROR_PATH_NOT_FOUND,
       [](const fs::path& parent, uid_t) {
         return Prepared{parent / "no" / "such", "cannot be made: No such file or directory",
                         parent};
       }},
      {"not creatable: its parent is a file", ERROR_PATH_NOT_FOUND,
       [](const fs::path& parent, uid_t owner) {
         std::ofstream(parent / "file") << "file";
         testutil::GiveToUnprivileged(parent / "file", owner);
         return Prepared{parent / "file" / "pipes", "cannot be made: Not a directory", parent};
       }},
      {"not creatable: its parent is closed to this user", ERROR_ACCESS_DENIED,
       [](const fs::path& parent, uid_t owner) {
         MakeDirectory(parent / "closed", 0500, owner);
         return Prepared{parent / "closed" / "pipes", "cannot be made: Permission denied", parent};
       },
       /*userOnly=*/true},
  };
  return cases;
}

// Both roles refused with the code, the reason given, and nothing made, removed or changed.
std::string CheckRefused(const Refusal& c, const Prepared& p) {
  Problems problems;
  std::map<std::string, mode_t> before = Tree(p.watched);
  setenv(lumitune::kPipeDirectoryVariable, p.pipeDir.c_str(), 1);
  HPIPE server = 4;
  problems.Equal(Create(&server), c.rc, "DosCreateNPipe");
  problems.Equal(server, NULLHANDLE, "the server's handle");
  HFILE client = 4;
  problems.Equal(Open(&client), c.rc, "DosOpen");
  std::string path;
  problems.Equal(PipeSocketPath(kName, &path), c.rc, "PipeSocketPath");
  std::string directory, reason;
  problems.Equal(PipeDirectoryRefusal(&directory, &reason), c.rc, "PipeDirectoryRefusal");
  problems.Equal(directory, p.pipeDir.string(), "the directory named");
  problems.Equal(reason, p.reason, "the reason");
  if (p.watched == "/") {
    problems.Equal(fs::exists("/BROOKTREE") || fs::exists("/BROOKTREE.lock"), false,
                   "a file made in /");
  } else {
    problems.Equal(Tree(p.watched), before, "what is there");
  }
  return problems.text;
}

// Every refusal, as the suite's user and as an unprivileged one (the same when that is not root).
TEST_F(PipeDir, RefusalsAndTheirReasons) {
  uid_t unprivileged = testutil::UnprivilegedUid();
  for (const Refusal& c : Refusals()) {
    for (bool asUser : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (asUser ? ", as an unprivileged user" : ""));
      if (c.userOnly && !asUser && geteuid() == 0) continue;  // root may make it
      testutil::TempDir parent{testutil::ReachableByOthers()};
      uid_t owner = asUser ? unprivileged : geteuid();
      ASSERT_TRUE(testutil::GiveToUnprivileged(parent.Path(), owner));
      Prepared p = c.make(parent.Path(), owner);
      if (p.pipeDir.empty()) {
        ADD_FAILURE() << "cannot make this case: " << p.reason;
        continue;
      }
      std::string problems = asUser ? testutil::AsUnprivileged([&] { return CheckRefused(c, p); },
                                                               unprivileged)
                                    : CheckRefused(c, p);
      EXPECT_EQ(problems, "");
    }
  }
}

TEST_F(PipeDir, ASymlinkStaysALinkAndNothingIsMadeBehindIt) {
  fs::path real = Parent() / "real";
  ASSERT_TRUE(fs::create_directory(real));
  ASSERT_EQ(chmod(real.c_str(), 0700), 0);
  fs::create_directory_symlink(real, Dir());
  HPIPE server;
  EXPECT_EQ(Create(&server), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_symlink(Dir()));
  EXPECT_TRUE(fs::is_empty(real));
}

// The modes meant, whatever the umask: checked as an unprivileged user, whom a directory of mode
// 000 would lock out (root would not notice), and the pipe then works for that user.
TEST_F(PipeDir, MadePrivateWhateverTheUmask) {
  uid_t user = testutil::UnprivilegedUid();
  ASSERT_TRUE(testutil::GiveToUnprivileged(Parent(), user));
  std::string problems = testutil::AsUnprivileged([&] {
    Problems p;
    for (mode_t mask : {0000, 0022, 0077, 0277, 0700, 0777}) {
      std::string m = "umask " + Octal(mask) + ": ";
      std::error_code ec;
      fs::remove_all(Dir(), ec);
      mode_t old = umask(mask);
      HPIPE server = NULLHANDLE;
      p.Equal(Create(&server), NO_ERROR, m + "create");
      p.Equal(DosConnectNPipe(server), ERROR_PIPE_NOT_CONNECTED, m + "connect");
      umask(old);
      p.Equal(Octal(ModeOf(Dir())), "0700", m + "the directory's mode");
      p.Equal(Octal(ModeOf(SocketPath())), "0600", m + "the socket's mode");
      p.Equal(Octal(ModeOf(LockPath())), "0600", m + "the lock file's mode");
      ULONG pid = 0;
      p.Equal(PipeServerPid(kName, &pid), NO_ERROR, m + "PipeServerPid");
      p.Equal(pid, static_cast<ULONG>(getpid()), m + "the server's pid");
      HFILE client = NULLHANDLE, second = NULLHANDLE;
      p.Equal(Open(&client), NO_ERROR, m + "a client's open");
      p.Equal(DosConnectNPipe(server), NO_ERROR, m + "the server takes it");
      p.Equal(Open(&second), ERROR_PIPE_BUSY, m + "a second client's open");
      DosClose(client);
      DosClose(server);
      p.Equal(Entries(Dir()), std::vector<std::string>{}, m + "left behind");
    }
    return p.text;
  }, user);
  EXPECT_EQ(problems, "");
}

TEST_F(PipeDir, WhichDirectory) {
  std::string path;
  ASSERT_EQ(PipeSocketPath(kName, &path), NO_ERROR);
  EXPECT_EQ(path, (Dir() / "BROOKTREE").string());

  // Without the layer's own variable: the runtime directory.
  unsetenv(lumitune::kPipeDirectoryVariable);
  setenv("XDG_RUNTIME_DIR", Parent().c_str(), 1);
  ASSERT_EQ(PipeSocketPath("\\PIPE\\x", &path), NO_ERROR);
  EXPECT_EQ(path, (Parent() / "vidora-pipes" / "X").string());
  EXPECT_EQ(ModeOf(Parent() / "vidora-pipes"), 0700u);

  // Relative directories are ignored: the two ends need not share a current directory.
  setenv(lumitune::kPipeDirectoryVariable, "relative/pipes", 1);
  ASSERT_EQ(PipeSocketPath("\\PIPE\\x", &path), NO_ERROR);
  EXPECT_EQ(path, (Parent() / "vidora-pipes" / "X").string());

  // Neither: a directory of this user's own in /tmp.
  unsetenv(lumitune::kPipeDirectoryVariable);
  unsetenv("XDG_RUNTIME_DIR");
  std::string fallback = "/tmp/vidora-pipes-" + std::to_string(geteuid());
  bool existed = fs::exists(fallback);
  ASSERT_EQ(PipeSocketPath("\\PIPE\\x", &path), NO_ERROR);
  EXPECT_EQ(path, fallback + "/X");
  EXPECT_EQ(ModeOf(fallback), 0700u);
  if (!existed) rmdir(fallback.c_str());
}

TEST_F(PipeDir, PlantedLockFileLinkIsRefused) {
  // Someone who could write the directory must not make the server write through a link.
  fs::create_directory(Dir());
  chmod(Dir().c_str(), 0700);
  fs::path target = Parent() / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, LockPath());
  HPIPE server;
  EXPECT_EQ(Create(&server), ERROR_ACCESS_DENIED);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // The directory itself is fine: this refusal is none of the directory's.
  std::string directory, reason;
  EXPECT_EQ(PipeDirectoryRefusal(&directory, &reason), NO_ERROR);
  EXPECT_EQ(directory, Dir().string());
  EXPECT_EQ(reason, "");
}

}  // namespace
