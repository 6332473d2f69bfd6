// The built module loaded as a host loads it: PLDONE ends the link so that dlclose really
// unloads it, and a fresh load starts the link again from nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "forked_child.h"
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
  EXPECT_FALSE(std::filesystem::exists(dirs.SocketPath()));
  EXPECT_FALSE(std::filesystem::exists(dirs.LockPath()));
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
  std::filesystem::remove(dirs.Root() / "pipe.log");

  OneLife(dirs, 88.1);
  // The second life's log is its own, begun by a first cycle of its own.
  EXPECT_EQ(dirs.PipeLog().rfind("DosOpen [2]\r\nDosCreateNPipe [0]\r\n", 0), 0u);
  std::vector<fakebus::Write> writes = fakebus::Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1], (fakebus::Write{0, 0x08, 0xC8, 1}));
  EXPECT_EQ(writes[3], (fakebus::Write{0, 0x07, 0xB8, 1}));
}

// PLDONE ends the link, not the module's use of the services: a press after it, before the
// unload, still tunes through the host's I2CW, as the contract header says.
TEST(LinkModule, APressAfterPldoneStillTunes) {
  LinkDirs dirs;
  testutil::LoadedModule module(FMBRIDGE_SO);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  PLCALLS table = fakebus::Table();
  ASSERT_EQ(module.Init(&table), 0u);
  ASSERT_EQ(module.Done(), 0u);
  testutil::WriteFile("freq", "101.7\n");
  size_t writes = fakebus::Writes().size();
  EXPECT_EQ(module.Press('F'), 0u);
  std::vector<fakebus::Write> after = fakebus::Writes();
  ASSERT_EQ(after.size(), writes + 2) << "two I2CW calls after PLDONE";
  EXPECT_EQ(after[writes + 1], (fakebus::Write{0, 0x08, 0xC8, 1})) << "to 101.70 MHz";
  EXPECT_TRUE(module.Unload());
}

// A host that lets the module go without PLDONE: dlclose stops the link as PLDONE would, so no
// thread is left to run in code that is no longer mapped, and the module is really unloaded.
TEST(LinkModule, UnloadedWithoutPldoneTheLinkEnds) {
  std::thread([] {}).join();  // a thread sanitizer's helper, before threads are counted
  LinkDirs dirs;
  size_t threads = ThreadCount();
  testutil::LoadedModule module(FMBRIDGE_SO);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  PLCALLS table = fakebus::Table();
  size_t writes = fakebus::Writes().size();
  ASSERT_EQ(module.Init(&table), 0u);
  HFILE remote = NULLHANDLE;
  ASSERT_TRUE(WaitFor([&] { return OpenClient(&remote) == NO_ERROR; }));
  ASSERT_EQ(Send(remote, Record(lumitune::kTune, 101.7)), NO_ERROR);
  ASSERT_TRUE(WaitFor([&] { return fakebus::Writes().size() >= writes + 2; })) << "the link runs";

  EXPECT_TRUE(module.Unload()) << "something still pins the module";
  EXPECT_EQ(ThreadCount(), threads) << "the link thread is gone with it";
  EXPECT_FALSE(std::filesystem::exists(dirs.SocketPath()));
  // Two cycles more: a link thread left behind would have run into unmapped code by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  std::string rest;
  EXPECT_NE(Drain(remote, &rest), NO_ERROR) << "the module's end of the pipe is closed";
  DosClose(remote);
  OneLife(dirs, 88.1);  // and it loads and runs again
}

// A host that ends its process without PLDONE, the link running: the process ends as asked.
TEST(LinkModule, ExitWithoutPldoneEndsCleanly) {
  LinkDirs dirs;
  testutil::ForkedChild child([] {
    testutil::LoadedModule module(FMBRIDGE_SO);
    if (!module.Loaded()) return 10;
    PLCALLS table = fakebus::Table();
    if (module.Init(&table) != 0) return 11;
    HFILE remote = NULLHANDLE;
    if (!WaitFor([&] { return OpenClient(&remote) == NO_ERROR; })) return 12;
    std::exit(7);  // as a host ends: static destructors and all
  });
  int code = child.Wait();
  ASSERT_TRUE(code >= 0 && code < 128) << (code < 0 ? "hung" : "signal " + std::to_string(code - 128));
  EXPECT_EQ(code, 7) << "10 load, 11 PLINIT, 12 no pipe";
  EXPECT_FALSE(std::filesystem::exists(dirs.SocketPath())) << "the link ended before the process";
}

}  // namespace
