// Loading modules: the clear refusals (exit 2 naming file and symbol), nothing initialised
// when any module fails, bare names found in the current directory, the "loaded" lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host_run.h"
#include "test_paths.h"

namespace hosttest {
namespace {

// Gives the host good and bad module files and checks its exit status and messages. Refusals must
// end with status 2 and name the file, or the file and the missing symbol; successes must print
// one "loaded" line per module on standard error.
TEST(HostLoader, MissingFileIsNamed) {
  TempDir dir;
  std::string path = (dir.Path() / "absent.so").string();
  Finished run = RunHost({"--plugin", path}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 2);
  EXPECT_NE(run.err.find("cannot load module " + path + ": "), std::string::npos) << run.err;
}

TEST(HostLoader, FileThatIsNoLibraryIsRefused) {
  TempDir dir;
  auto path = dir.Write("text.so", "not a shared object\n");
  Finished run = RunHost({"--plugin", path.string()}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 2);
  EXPECT_NE(run.err.find("cannot load module " + path.string()), std::string::npos) << run.err;
}

// A FIFO (or anything but a regular file) is never given to the loader, which would block on it
// for good, deaf to SIGINT and SIGTERM.
TEST(HostLoader, AModuleThatIsNoRegularFileIsRefusedUnopened) {
  TempDir dir;
  std::string path = (dir.Path() / "fifo.so").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (const std::string& module : {path, dir.Path().string()}) {
    Finished run = RunHost({"--plugin", module}, dir.Path());
    EXPECT_EQ(run.ExitStatus(), 2);
    EXPECT_NE(run.err.find("cannot load module " + module + ": not a regular file"),
              std::string::npos)
        << run.err;
  }
}

TEST(HostLoader, MissingEntryPointNamesFileAndSymbol) {
  TempDir dir;
  // This module does define PLINIT and PLDONE, so PLPRESS is the one entry point that can be
  // reported.
  Finished run = RunHost({"--plugin", kNoPress}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 2);
  EXPECT_NE(run.err.find("module " + kNoPress + " has no entry point PLPRESS"), std::string::npos)
      << run.err;
}

TEST(HostLoader, NoModuleIsInitialisedWhenALaterOneFails) {
  TempDir dir;
  // The good module comes first on purpose: a host that initialised each module as it loaded it
  // would print probe a's init line before reaching the bad one.
  Finished run = RunHost({"--plugin", kProbeA, "--plugin", kNoPress}, dir.Path(), "F");
  EXPECT_EQ(run.ExitStatus(), 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("PLPRESS"), std::string::npos);
}

TEST(HostLoader, LoadedLinesCarryTheDescriptionWhenThereIsOne) {
  TempDir dir;
  Finished run = RunHost({"--plugin", kProbeA, "--plugin", kProbeB}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 0);
  // The whole of standard error is compared, so any extra warning fails too. Without a description
  // the line ends right after the path.
  EXPECT_EQ(run.err, "loaded " + kProbeA + ": Host test probe A\nloaded " + kProbeB + "\n");
}

TEST(HostLoader, BareNameMeansTheFileInTheCurrentDirectory) {
  TempDir dir;
  // The dynamic loader does not look in the current directory for a name without a slash, so the
  // host must handle this case itself.
  std::filesystem::copy_file(kProbeA, dir.Path() / "probe.so");
  Finished run = RunHost({"--plugin", "probe.so"}, dir.Path());
  EXPECT_EQ(run.ExitStatus(), 0) << run.err;
  EXPECT_NE(run.out.find("probe a: init"), std::string::npos);
  // The line shows the name as it was given, not a resolved path.
  EXPECT_EQ(run.err, "loaded probe.so: Host test probe A\n");
}

// A bare name not in the current directory is the installed module: lib/vidora/ beside the
// host's bin/, by its file's name or without its .so; one in the current directory comes first.
TEST(HostLoader, BareNameNotHereIsTheInstalledModule) {
  TempDir prefix;
  TempDir work;
  const std::filesystem::path host = prefix.Path() / "bin" / "vidora-host";
  std::filesystem::create_directories(host.parent_path());
  std::filesystem::create_directories(prefix.Path() / "lib" / "vidora");
  std::filesystem::copy_file(kHostBin, host);
  const std::string installed = (prefix.Path() / "lib" / "vidora" / "probe.so").string();
  std::filesystem::copy_file(kProbeA, installed);
  for (const char* name : {"probe.so", "probe"}) {
    SCOPED_TRACE(name);
    Finished run = testutil::Run({host.string(), {"--plugin", name}, work.Path()});
    EXPECT_EQ(run.ExitStatus(), 0) << run.err;
    EXPECT_NE(run.out.find("probe a: init"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "loaded " + installed + ": Host test probe A\n");
  }
  std::filesystem::copy_file(kProbeB, work.Path() / "probe.so");
  Finished here = testutil::Run({host.string(), {"--plugin", "probe.so"}, work.Path()});
  EXPECT_EQ(here.err, "loaded probe.so\n");  // B, which has no description
  Finished absent = testutil::Run({host.string(), {"--plugin", "absent"}, work.Path()});
  EXPECT_EQ(absent.ExitStatus(), 2);
  EXPECT_EQ(absent.err, "vidora-host: cannot load module absent: no such file in the current "
                        "directory nor in " + (prefix.Path() / "lib" / "vidora").string() + "\n");
}

}  // namespace
}  // namespace hosttest
