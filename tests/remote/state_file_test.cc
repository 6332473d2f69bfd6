// The state file: its text, and that it is replaced whole or not at all, whenever the writer
// dies.
#include "state_file.h"
#include "state_keeper.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "forked_child.h"
#include "testutil.h"

namespace fmremote {
namespace {

namespace fs = std::filesystem;

struct StateCase {
  std::string text;
  std::optional<Tuning> tuning;
  std::string warningMentions;  // empty: no warning
};

TEST(StateFile, ItsTextAndWhatIsNotTaken) {
  const std::vector<StateCase> cases = {
      {StateText({10170, false}), Tuning{10170, false}, ""},
      {StateText({6000, true}), Tuning{6000, true}, ""},
      {StateText({90000, false}), Tuning{90000, false}, ""},
      {"muted yes\nfrequency 99.5\n", Tuning{9950, true}, ""},
      {"frequency 99.5\nmuted no", Tuning{9950, false}, ""},  // no line feed at the end
      {"", std::nullopt, "st: empty"},
      {"# only a comment\n", std::nullopt, "st: empty"},
      {"frequency 99.5\n", std::nullopt, "st: no muted line"},
      {"muted no\n", std::nullopt, "st: no frequency line"},
      {"frequency 99.5\nmuted maybe\n", std::nullopt, "st:2: muted is yes or no"},
      {"frequency 1000\nmuted no\n", std::nullopt, "st:1: '1000' is not a frequency from 60 to 900"},
      {"frequency abc\nmuted no\n", std::nullopt, "st:1: 'abc' is not a frequency"},
      {"frequency 99.5\nmuted no\nvolume 11\n", std::nullopt, "st:3: 'volume 11' is not a line"},
      {"frequ", std::nullopt, "st:1: 'frequ' is not a line"},  // a file cut short
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    StateOutcome outcome = ParseState(c.text, "st");
    EXPECT_EQ(outcome.tuning, c.tuning);
    if (c.warningMentions.empty()) {
      EXPECT_TRUE(outcome.warning.empty()) << outcome.warning;
    } else {
      EXPECT_NE(outcome.warning.find(c.warningMentions), std::string::npos) << outcome.warning;
      EXPECT_NE(outcome.warning.find("taken as nothing tuned yet"), std::string::npos);
    }
  }
  EXPECT_EQ(StateText({10170, false}),
            "# fmremote: the last tuning the FM module took from this remote\n"
            "frequency 101.70\nmuted no\n");
}

TEST(StateFile, WritesMakeThePrivateDirectoryWhateverTheUmask) {
  testutil::TempDir dir{testutil::ReachableByOthers()};
  fs::path state = dir.Path() / "a" / "b" / "fmremote" / "state";
  EXPECT_FALSE(ReadState(state).tuning.has_value());  // missing: nothing current, no warning
  EXPECT_TRUE(ReadState(state).warning.empty());
  ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  StateOutcome fifo = ReadState(dir.Path() / "fifo");  // refused at once, not waited on
  EXPECT_FALSE(fifo.tuning.has_value());
  EXPECT_NE(fifo.warning.find("not a regular file"), std::string::npos) << fifo.warning;
  mode_t old = ::umask(0777);
  std::string error;
  bool written = WriteState(state, {10170, true}, &error);
  ::umask(old);
  ASSERT_TRUE(written) << error;
  for (fs::path p : {dir.Path() / "a", dir.Path() / "a" / "b", state.parent_path()}) {
    struct stat info{};
    ASSERT_EQ(::stat(p.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << p;
  }
  struct stat info{};
  ASSERT_EQ(::stat(state.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadState(state).tuning, (Tuning{10170, true}));
  ASSERT_TRUE(WriteState(state, {8820, false}, &error)) << error;
  EXPECT_EQ(ReadState(state).tuning, (Tuning{8820, false}));
  // Only the state file is left: the temporary file became it.
  EXPECT_EQ(std::distance(fs::directory_iterator(state.parent_path()), fs::directory_iterator()), 1);
}

// A user who is not root is locked out of a directory that the umask left at mode 000: the
// directories and the file must get their modes whatever it says. Root would not notice, so
// the child drops to an unprivileged uid first when the suite runs as root.
TEST(StateFile, AnUnprivilegedUserKeepsItsStateUnderAnyUmask) {
  testutil::TempDir dir{testutil::ReachableByOthers()};
  constexpr uid_t kNobody = 65534;
  bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
  }
  fs::path state = dir.Path() / "state" / "fmremote" / "state";
  testutil::ForkedChild child([&] {
    if (asRoot && (::setresgid(kNobody, kNobody, kNobody) != 0 ||
                   ::setresuid(kNobody, kNobody, kNobody) != 0))
      return 3;
    ::umask(0777);
    std::string error;
    if (!WriteState(state, {10170, true}, &error)) return 1;
    if (!WriteState(state, {8820, false}, &error)) return 1;  // and again, into its own folder
    return ReadState(state).tuning == Tuning{8820, false} ? 0 : 2;
  });
  int code = child.Wait();
  ASSERT_TRUE(code >= 0 && code < 128) << "the child died or hung: " << code;
  EXPECT_EQ(code, 0) << "1: a write failed, 2: read back wrong, 3: no drop";
}

TEST(StateFile, AWriteThatCannotBeMadeLeavesTheOldState) {
  testutil::TempDir dir{testutil::ReachableByOthers()};
  fs::path blocker = dir.Write("file", "not a directory");
  std::string error;
  EXPECT_FALSE(WriteState(blocker / "fmremote" / "state", {10170, false}, &error));
  EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;

  fs::path state = dir.Path() / "fmremote" / "state";
  ASSERT_TRUE(WriteState(state, {9000, false}, &error)) << error;
  fs::create_directory(dir.Path() / "fmremote" / "state.d");
  fs::path directoryInTheWay = dir.Path() / "fmremote" / "state.d";
  EXPECT_FALSE(WriteState(directoryInTheWay, {9100, false}, &error));  // rename onto a directory
  EXPECT_EQ(ReadState(state).tuning, (Tuning{9000, false}));
  size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(state.parent_path()))
    if (entry.path().filename().string().starts_with(kStateTempPrefix)) ++leftovers;
  EXPECT_EQ(leftovers, 0u);  // a failed write takes its temporary file with it
}

// The state directory is judged as the pipe directory is: one that another user owns, or that
// others may write into, lets them choose what the state says. Its state is neither read nor
// written, and the reason is given.
TEST(StateFile, AStateDirectoryNotPrivatelyTheUsersIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another user's, open to all", 0777, true, "owned by uid 65534"},
      {"the user's own, open to all", 0777, false, "open to group and others (mode 0777)"},
      {"the user's own, readable by others", 0755, false, "open to group and others (mode 0755)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherOwner && ::geteuid() != 0) continue;  // only root can give a directory away
    testutil::TempDir dir{testutil::ReachableByOthers()};
    fs::path states = dir.Path() / "fmremote";
    fs::create_directory(states);
    testutil::WriteFile(states / "state", StateText({8800, false}));
    ::chmod(states.c_str(), c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(::chown((states / "state").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(states.c_str(), 65534, 65534), 0);
    }
    const std::string refused = "the state directory " + states.string() + " is refused: " + c.reason;
    StateOutcome read = ReadState(states / "state");
    EXPECT_EQ(read.tuning, std::nullopt);
    EXPECT_EQ(read.warning, refused + "; taken as nothing tuned yet");
    std::string error;
    EXPECT_FALSE(WriteState(states / "state", {10170, false}, &error));
    EXPECT_EQ(error, refused);
    EXPECT_EQ(testutil::ReadFile(states / "state"), StateText({8800, false})) << "left alone";
  }
}

// A writer killed once the temporary file holds the whole new text, before the rename: the old
// state stands, and the leftover is no state.
TEST(StateFile, AKillBeforeTheRenameLeavesTheLastGoodState) {
  testutil::TempDir dir{testutil::ReachableByOthers()};
  fs::path state = dir.Path() / "fmremote" / "state";
  std::string error;
  ASSERT_TRUE(WriteState(state, {10170, false}, &error)) << error;
  testutil::ForkedChild child([&] {
    std::string ignored;
    WriteState(state, {8820, true}, &ignored, [](const fs::path&) { ::raise(SIGKILL); });
    return 0;
  });
  ASSERT_GT(child.Wait(), 128) << "the writer was to die by a signal before its rename";
  EXPECT_EQ(ReadState(state).tuning, (Tuning{10170, false}));
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(state.parent_path()))
    if (entry.path() != state) leftovers.push_back(entry.path());
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_TRUE(leftovers[0].filename().string().starts_with(kStateTempPrefix));
  EXPECT_NE(testutil::ReadFile(leftovers[0]).find("frequency 88.20"), std::string::npos);

  // A leftover cut short in the middle of a line changes nothing either, and the next write
  // goes through beside it.
  testutil::WriteFile(state.parent_path() / ".state-abcdef", "# fmremote\nfreq");
  EXPECT_EQ(ReadState(state).tuning, (Tuning{10170, false}));
  ASSERT_TRUE(WriteState(state, {9500, true}, &error)) << error;
  EXPECT_EQ(ReadState(state).tuning, (Tuning{9500, true}));
  EXPECT_TRUE(fs::exists(leftovers[0]));  // fresh leftovers may be another writer's: kept

  // A leftover older than any write takes is removed by the next write.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(leftovers[0], old);
  ASSERT_TRUE(WriteState(state, {9600, true}, &error)) << error;
  EXPECT_FALSE(fs::exists(leftovers[0]));
}

// A writer killed at any moment, over and over: every reader sees one of the states written
// whole, never a mixture or a part. `write` writes one state, as a tuning does.
void ExpectKillsNeverLeaveAPartialState(
    const std::function<void(const fs::path&, const Tuning&)>& write) {
  testutil::TempDir dir{testutil::ReachableByOthers()};
  fs::path state = dir.Path() / "fmremote" / "state";
  std::string error;
  ASSERT_TRUE(WriteState(state, {6000, false}, &error)) << error;
  std::mt19937 random(12345);
  int killedWhileWriting = 0;
  for (int round = 0; round < 40; ++round) {
    // The kill comes once the child is in its loop of writes, however long its start took: from
    // then on every moment is one of a write's, whatever the machine's speed.
    testutil::CrossSignal writing;
    testutil::ForkedChild child([&] {
      for (int i = 0;; ++i) {
        write(state, {6000 + (i % 2) * 84000, i % 2 == 1});
        if (i == 0) writing.Post();
      }
      return 0;
    });
    ASSERT_TRUE(writing.Await()) << "the writer never finished its first write";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
    child.Signal(SIGKILL);
    child.Wait();
    StateOutcome read = ReadState(state);
    ASSERT_TRUE(read.tuning.has_value()) << read.warning;
    EXPECT_TRUE(*read.tuning == (Tuning{6000, false}) || *read.tuning == (Tuning{90000, true}));
    for (const auto& entry : fs::directory_iterator(state.parent_path()))
      if (entry.path() != state) ++killedWhileWriting;
  }
  // Most kills land inside a write (the sync takes the time), which is the case under test.
  EXPECT_GT(killedWhileWriting, 0);
}

TEST(StateFile, KillsAtAnyMomentNeverLeaveAPartialState) {
  ExpectKillsNeverLeaveAPartialState([](const fs::path& state, const Tuning& tuning) {
    std::string ignored;
    WriteState(state, tuning, &ignored);
  });
}

// The same for a tuning's keeper, its thread killed with the process wherever it is: writing
// beside the old state, waiting to be told, renaming, syncing the directory.
TEST(StateKeeper, KillsAtAnyMomentNeverLeaveAPartialState) {
  ExpectKillsNeverLeaveAPartialState([](const fs::path& state, const Tuning& tuning) {
    StateKeeper keeper(state, tuning);
    keeper.Keep();
    std::string ignored;
    keeper.Finish(&ignored);
  });
}

size_t Temporaries(const fs::path& directory) {
  size_t found = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (entry.path().filename().string().starts_with(kStateTempPrefix)) ++found;
  return found;
}

// Kept, the tuning is the state once Finish returns; not kept (the module never read it), the old
// state stands; either way no temporary file is left. A directory that cannot be written is
// named, and the old state stands.
TEST(StateKeeper, KeepsTheTuningOrLeavesNoTrace) {
  struct Case {
    const char* what;
    bool keep;
    bool blocked;  // a file where the state's directory should be
    bool kept;
    std::optional<Tuning> after;
    const char* errorMentions;
  };
  const std::vector<Case> cases = {
      {"read, kept", true, false, true, Tuning{8820, true}, ""},
      {"never read", false, false, false, Tuning{10170, false}, ""},
      {"read, cannot be written", true, true, false, std::nullopt, "is not a directory"},
      {"never read, cannot be written", false, true, false, std::nullopt, "is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir{testutil::ReachableByOthers()};
    fs::path directory = dir.Path() / "fmremote";
    std::string error;
    if (c.blocked) {
      testutil::WriteFile(directory, "not a directory");
    } else {
      ASSERT_TRUE(WriteState(directory / "state", {10170, false}, &error)) << error;
    }
    bool kept = false;
    {
      StateKeeper keeper(directory / "state", {8820, true});
      if (c.keep) keeper.Keep();
      kept = keeper.Finish(&error);
      std::string again;
      EXPECT_EQ(keeper.Finish(&again), kept) << "a second Finish says the same";
    }
    EXPECT_EQ(kept, c.kept);
    if (*c.errorMentions == '\0') {
      EXPECT_TRUE(kept || !c.keep) << error;
    } else {
      EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
    }
    if (!c.blocked) {
      EXPECT_EQ(ReadState(directory / "state").tuning, c.after);
      EXPECT_EQ(Temporaries(directory), 0u);
    }
  }
}

// A keeper that ends without a Keep (its command failed, say, or threw) takes its temporary file
// with it, and one that is told only once the file is long written still puts it in place.
TEST(StateKeeper, ItsEndTakesAnUnkeptFileAlong) {
  testutil::TempDir dir{testutil::ReachableByOthers()};
  fs::path state = dir.Path() / "fmremote" / "state";
  std::string error;
  ASSERT_TRUE(WriteState(state, {10170, false}, &error)) << error;
  { StateKeeper dropped(state, {9000, false}); }
  EXPECT_EQ(ReadState(state).tuning, (Tuning{10170, false}));
  EXPECT_EQ(Temporaries(state.parent_path()), 0u);
  StateKeeper late(state, {9100, true});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Temporaries(state.parent_path()) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  late.Keep();
  ASSERT_TRUE(late.Finish(&error)) << error;
  EXPECT_EQ(ReadState(state).tuning, (Tuning{9100, true}));
  EXPECT_EQ(Temporaries(state.parent_path()), 0u);
}

}  // namespace
}  // namespace fmremote
