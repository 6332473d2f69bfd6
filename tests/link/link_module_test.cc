// The built module loaded as a host loads it: PLDONE ends the link so that dlclose really
// unloads it, and a fresh load starts the link again from nothing.
#include <gtest/gtest.h>

#include "link_fixture.h"
#include "loaded_module.h"

namespace {

using namespace linktest;

// One life of the module: load, start, serve one tuning command, end, unload.
void OneLife(const LinkDirs& dirs, double mhz) {
  size_t threads = ThreadCount();
  testutil::LoadedModule module(FMBRIDGE_SO);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  PLCALLS table = fakebus::Table();
  size_t writes = fakebus::Writes().size();
  ASSERT_EQ(module.Init(&table), 0u);
  EXPECT_EQ(ThreadCount(), threads + 1);

  HFILE remote = NULLHANDLE;
  ASSERT_TRUE(WaitFor([&] { return OpenClient(&remote) == NO_ERROR; }));
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, mhz)), NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return fakebus::Writes().size() >= writes + 2; }));

  EXPECT_EQ(module.Done(), 0u);
  EXPECT_EQ(ThreadCount(), threads) << "no thread of the module is left";
  EXPECT_FALSE(std::filesystem::exists(dirs.socketPath()));
  EXPECT_FALSE(std::filesystem::exists(dirs.lockPath()));
  DosClose(remote);
  EXPECT_TRUE(module.Unload()) << "something still pins the module";
}

TEST(LinkModule, EachLoadStartsTheLinkAfresh) {
  // A thread sanitizer starts a helper thread of its own with the process's first thread: let
  // that happen before threads are counted.
  std::thread([] {}).join();
  fakebus::Reset();  // what an earlier run of this test recorded
  LinkDirs dirs;
  OneLife(dirs, 101.7);
  std::string firstLog = dirs.PipeLog();
  EXPECT_EQ(firstLog.rfind("DosOpen [2]\r\n", 0), 0u);
  std::filesystem::remove(dirs.root() / "pipe.log");

  OneLife(dirs, 88.1);
  // The second life's log is its own, begun by a first cycle of its own.
  EXPECT_EQ(dirs.PipeLog().rfind("DosOpen [2]\r\nDosCreateNPipe [0]\r\n", 0), 0u);
  std::vector<fakebus::Write> writes = fakebus::Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1], (fakebus::Write{0, 0x08, 0xC8, 1}));
  EXPECT_EQ(writes[3], (fakebus::Write{0, 0x07, 0xB8, 1}));
}

}  // namespace
