// The session bus starts the installed fmremote mpris on the first call to its player, through
// the service file that make install puts in share/dbus-1/services.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>

#include "process.h"
#include "testutil.h"
#include "vidora_pipe_home.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testutil::Finished;

constexpr char kBusName[] = "org.mpris.MediaPlayer2.fmremote";

std::string BusConfig(const fs::path& socket, const fs::path& services) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" + socket.string() + "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <servicedir>" + services.string() + "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

Finished Send(const std::string& address, std::vector<std::string> call) {
  std::vector<std::string> args{"--bus=" + address, "--print-reply", "--reply-timeout=20000"};
  args.insert(args.end(), call.begin(), call.end());
  return testutil::Run({DBUS_SEND_PATH, args}, {}, 30s);
}

TEST(BusActivation, TheFirstCallToThePlayerStartsTheInstalledService) {
  testutil::TempDir dir;
  const fs::path prefix = dir.Path() / "prefix";
  Finished install = testutil::Run(
      {CMAKE_PATH, {"--install", BUILD_DIR, "--prefix", prefix.string()}}, {}, 120s);
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const fs::path config = dir.Write(
      "bus.conf", BusConfig(dir.Path() / "bus", prefix / "share" / "dbus-1" / "services"));
  const std::string address = "unix:path=" + (dir.Path() / "bus").string();
  // What the bus starts inherits the bus's environment: the radio's files in the test's folder.
  testutil::Command bus{DBUS_DAEMON_PATH,
                        {"--config-file=" + config.string(), "--nofork", "--print-address=1"},
                        dir.Path()};
  bus.env = {{"DBUS_SESSION_BUS_ADDRESS", address},
             {lumitune::kPipeDirectoryVariable, (dir.Path() / "pipes").string()},
             {"XDG_CONFIG_HOME", (dir.Path() / "config").string()},
             {"XDG_STATE_HOME", (dir.Path() / "state").string()}};
  testutil::Process daemon(bus);
  ASSERT_TRUE(daemon.WaitForOutput("\n", 10s)) << daemon.Err();

  Finished identity = Send(address, {"--dest=" + std::string(kBusName), "/org/mpris/MediaPlayer2",
                                     "org.freedesktop.DBus.Properties.Get",
                                     "string:org.mpris.MediaPlayer2", "string:Identity"});
  EXPECT_EQ(identity.exitCode, 0) << identity.err << daemon.Err();
  EXPECT_NE(identity.out.find("string \""), std::string::npos) << identity.out;

  // The service is the installed program, started by the bus; it is ended here by its pid.
  Finished owner = Send(address, {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                  "string:" + std::string(kBusName)});
  std::smatch pid;
  ASSERT_TRUE(std::regex_search(owner.out, pid, std::regex("uint32 ([0-9]+)"))) << owner.out;
  const pid_t service = static_cast<pid_t>(std::stoi(pid[1]));
  std::string exe = fs::read_symlink("/proc/" + std::to_string(service) + "/exe").string();
  EXPECT_EQ(exe, (prefix / "libexec" / "fmremote" / "fmremote-mpris").string());
  ASSERT_EQ(::kill(service, SIGTERM), 0);
  // The bus reaps its child; once it has, the name is gone from it.
  EXPECT_TRUE(testutil::WaitFor([&] { return ::kill(service, 0) != 0; }, 10s));
}

}  // namespace
