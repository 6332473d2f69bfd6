// The TV window's own object: a host started without --window has no X library (nor libelf)
// mapped, and --window finds the object beside the host's bin/ folder, or fails in one clear
// line with the window's exit status when the object there is missing or not the host's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_run.h"
#include "loaded_tv_window.h"
#include "test_paths.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

std::string MapsOf(pid_t pid) { return testutil::ReadFile("/proc/" + std::to_string(pid) + "/maps"); }

TEST(WindowObject, AHostWithoutAWindowMapsNoXLibraryNorLibelf) {
  TempDir dir;
  testutil::Process host(HostCommand({"--plugin", kProbeA}, dir.Path()));
  ASSERT_TRUE(host.WaitForOutput("probe a: init hwnd=0 ")) << host.Out() << host.Err();
  const std::string maps = MapsOf(host.Pid());
  for (const char* library : {"libX11", "libxcb", "libXau", "libelf", "libz.so", "tv-window.so"}) {
    SCOPED_TRACE(library);
    EXPECT_EQ(maps.find(library), std::string::npos) << maps;
  }
  host.CloseInput();
  const Finished end = host.Wait();
  EXPECT_EQ(end.ExitStatus(), 0) << end.err;
  // The module's description is still read from its file, by the libelf linked in.
  EXPECT_NE(end.err.find("loaded " + kProbeA + ": Host test probe A\n"), std::string::npos) << end.err;
}

TEST(WindowObject, TheHostFindsItsObjectOrSaysInOneLineWhyNot) {
  ASSERT_TRUE(fs::is_regular_file(vhost::TvWindowObjectPath(kHostBin)));
  enum class Object { kBuiltTree, kNone, kText, kFifo, kOtherLibrary };
  struct Case {
    const char* name;
    Object object;        // at lib/vidora-host/tv-window.so beside a copy of the host, or the
                          // built host in its own tree
    const char* message;  // on the line that ends its stderr
  };
  const std::vector<Case> cases = {
      {"the built tree: the object opens the display, which is not there", Object::kBuiltTree,
       "cannot open the X display ''"},
      {"no object", Object::kNone, "cannot load the TV window: "},
      {"a file that is no shared object", Object::kText, "cannot load the TV window: "},
      {"a FIFO, never opened", Object::kFifo, "tv-window.so: not a regular file"},
      {"a shared object without the window's table", Object::kOtherLibrary,
       "tv-window.so is not this host's TV window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string host = kHostBin;
    if (c.object != Object::kBuiltTree) {
      host = (dir.Path() / "bin" / "vidora-host").string();
      fs::create_directories(dir.Path() / "bin");
      fs::copy_file(kHostBin, host);
      const fs::path object = vhost::TvWindowObjectPath(host);
      ASSERT_EQ(object, dir.Path() / "lib" / "vidora-host" / "tv-window.so");
      fs::create_directories(object.parent_path());
      if (c.object == Object::kText) testutil::WriteFile(object, "not a shared object\n");
      if (c.object == Object::kFifo) {
        ASSERT_EQ(::mkfifo(object.c_str(), 0600), 0);
      }
      if (c.object == Object::kOtherLibrary) fs::copy_file(kProbeB, object);
    }
    testutil::Command command{host, {"--window", "--plugin", kProbeA, "--keys", "x"}, dir.Path()};
    command.env = {{"DISPLAY", ""}};
    const Finished end = testutil::Run(command);
    EXPECT_EQ(end.ExitStatus(), 2) << end.err;
    // The module's "loaded" note, then one line that says why, and no module started.
    const size_t line = end.err.find("vidora-host: --window: ");
    ASSERT_NE(line, std::string::npos) << end.err;
    const std::string why = end.err.substr(line);
    EXPECT_EQ(why.find('\n'), why.size() - 1) << end.err;
    EXPECT_NE(why.find(c.message), std::string::npos) << end.err;
    EXPECT_EQ(end.out.find("probe a: init"), std::string::npos) << end.out;
  }
}

TEST(WindowObject, ItsPlaceIsLibVidoraHostBesideTheProgramsFolder) {
  struct Case {
    const char* executable;
    const char* object;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/vidora-host", "/usr/lib/vidora-host/tv-window.so"},
      {"/opt/vidora/bin/vidora-host", "/opt/vidora/lib/vidora-host/tv-window.so"},
      {"/bin/vidora-host", "/lib/vidora-host/tv-window.so"},
      {"/vidora-host", "/lib/vidora-host/tv-window.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(vhost::TvWindowObjectPath(c.executable), c.object) << c.executable;
}

}  // namespace
}  // namespace hosttest
