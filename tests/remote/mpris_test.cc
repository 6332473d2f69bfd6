// fmremote mpris on a private session bus of the test's own, driven by the real playerctl,
// against vidora-host with fmbridge on the simulated card. The test also listens on the bus
// itself (sd-bus) for the service's PropertiesChanged signals and reads its properties.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "pipe_place.h"
#include "host_volume.h"
#include "process.h"
#include "remote_home.h"
#include "sound_fixture.h"
#include "state_file.h"
#include "testutil.h"
#include "tuner_host.h"
#include "unique_fd.h"
#include "wait_for.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testutil::Finished;
using testutil::Process;

Finished RunToEnd(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& dir,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return testutil::Run({program, args, dir}, {}, timeout);
}

// By the MPRIS convention the part after "org.mpris.MediaPlayer2." is the player's name, which is
// why playerctl lists and selects this service as "fmremote".
constexpr char kBusName[] = "org.mpris.MediaPlayer2.fmremote";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kPlayer[] = "org.mpris.MediaPlayer2.Player";
constexpr char kRoot[] = "org.mpris.MediaPlayer2";

// Listed out of frequency order on purpose of the checks below: "next" goes 88.2, 95.0, 101.7 and
// back to 88.2, so it follows the frequencies and not the lines.
constexpr char kStations[] =
    "101.7  Radio Nord\n"
    "88.2   France Inter\n"
    "95.0   Radio Sud\n";

// A dbus-daemon of the test's own, on a socket in its directory, ended by pid (Process::End). Its
// configuration names no service directory, so nothing on the machine is ever activated on it.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& dir) {
    std::filesystem::path config = dir / "bus.conf";
    testutil::WriteFile(config,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                        "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig>\n"
                        "  <type>session</type>\n"
                        "  <listen>unix:path=" + (dir / "bus").string() + "</listen>\n"
                        "  <auth>EXTERNAL</auth>\n"
                        "  <policy context=\"default\">\n"
                        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                        "    <allow eavesdrop=\"true\"/>\n"
                        "    <allow own=\"*\"/>\n"
                        "  </policy>\n"
                        "</busconfig>\n");
    daemon_.emplace(testutil::Command(
        "dbus-daemon", {"--config-file=" + config.string(), "--nofork", "--print-address=1"}));
    if (daemon_->WaitForOutput("\n", 10s)) {
      std::string out = daemon_->Out();
      address_ = out.substr(0, out.find('\n'));
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    daemon_->End();
  }
  const std::string& Address() const { return address_; }

 private:
  // Optional because the daemon can start only after its configuration file is written in the
  // constructor's body.
  std::optional<testutil::Process> daemon_;
  std::string address_;
};

// What one PropertiesChanged signal of the player said.
struct Change {
  std::string status;  // empty when the signal did not carry it
  std::string title;
};

// The test's own connection: reads properties and collects the player's PropertiesChanged.
class Listener {
 public:
  // The connection goes to the address that PrivateBus put in the environment, so the bus must be
  // up first. If opening fails, bus_ stays null and Connected() says so. The match hands out this
  // object's address, so a Listener must stay where it was built.
  Listener() {
    if (sd_bus_open_user(&bus_) < 0) return;
    sd_bus_match_signal(bus_, nullptr, nullptr, kPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", OnSignal, this);
  }
  ~Listener() { sd_bus_flush_close_unref(bus_); }

  bool Connected() const { return bus_ != nullptr; }

  // Until a signal has said this status and title.
  bool WaitFor(const std::string& status, const std::string& title,
               std::chrono::milliseconds timeout = 5s) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      // Each call handles at most one message, and OnSignal runs inside it on this thread, so
      // changes_ needs no lock. The loop ends when nothing is left to handle.
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      // One action may be signalled in several steps, so a match anywhere in the list will do. The
      // whole list is then dropped, so that an old signal cannot satisfy a later wait for the same
      // status and title.
      for (const Change& change : changes_)
        if (change.status == status && change.title == title) {
          changes_.clear();
          return true;
        }
      // Checked after the search, so a signal that came in during the last nap still counts.
      if (Clock::now() >= deadline) return false;
      // Microseconds: at most 50 ms, or less if something arrives on the bus.
      sd_bus_wait(bus_, 50'000);
    }
  }
  // Takes in what has arrived and counts it without waiting or clearing, so WaitFor can still find
  // these changes.
  size_t Pending() {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    return changes_.size();
  }
  // For failure messages: one change reads "[Playing|Radio Sud]", and a part that the signal did
  // not carry is left blank.
  std::string Said() const {
    std::string text;
    for (const Change& change : changes_) text += "[" + change.status + "|" + change.title + "]";
    return text;
  }

  bool Bool(const char* interface, const char* property) {
    int value = -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_trivial(bus_, kBusName, kPath, interface, property, &error, 'b',
                                        &value);
    sd_bus_error_free(&error);
    EXPECT_GE(r, 0) << property;
    return value == 1;
  }
  double Double(const char* property) {
    double value = -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_get_property_trivial(bus_, kBusName, kPath, kPlayer, property, &error, 'd',
                                          &value), 0) << property;
    sd_bus_error_free(&error);
    return value;
  }
  // Sets a double property; "" when taken, else the error's name and message.
  std::string SetDouble(const char* property, double value) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_set_property(bus_, kBusName, kPath, kPlayer, property, &error, "d", value);
    std::string said = r >= 0 ? "" : std::string(error.name ? error.name : "?") + ": " +
                                         (error.message ? error.message : "");
    sd_bus_error_free(&error);
    return said;
  }
  int64_t Position() {
    int64_t value = -1;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_get_property_trivial(bus_, kBusName, kPath, kPlayer, "Position", &error,
                                          'x', &value), 0);
    sd_bus_error_free(&error);
    return value;
  }
  std::string String(const char* interface, const char* property) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_get_property_string(bus_, kBusName, kPath, interface, property, &error,
                                         &value), 0) << property;
    sd_bus_error_free(&error);
    std::string text = value ? value : "";
    free(value);
    return text;
  }
  size_t StringsIn(const char* property) {
    char** values = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    EXPECT_GE(sd_bus_get_property_strv(bus_, kBusName, kPath, kRoot, property, &error, &values), 0)
        << property;
    sd_bus_error_free(&error);
    size_t count = 0;
    for (char** v = values; v && *v; ++v, ++count) free(*v);
    free(values);
    return count;
  }

 private:
  static int OnSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::string(interface) != kPlayer)
      return 0;
    Change change;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* name = nullptr;
      sd_bus_message_read(message, "s", &name);
      std::string property = name;
      if (property == "Volume") {
        double value = -1;
        sd_bus_message_read(message, "v", "d", &value);
        static_cast<Listener*>(self)->volumes_.push_back(value);
      } else if (property == "PlaybackStatus") {
        const char* value = nullptr;
        sd_bus_message_read(message, "v", "s", &value);
        change.status = value;
      } else if (property == "Metadata") {
        sd_bus_message_enter_container(message, 'v', "a{sv}");
        sd_bus_message_enter_container(message, 'a', "{sv}");
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
          const char* key = nullptr;
          sd_bus_message_read(message, "s", &key);
          if (std::string(key) == "xesam:title") {
            const char* title = nullptr;
            sd_bus_message_read(message, "v", "s", &title);
            change.title = title;
          } else {
            sd_bus_message_skip(message, "v");
          }
          sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
      } else {
        sd_bus_message_skip(message, "v");
      }
      sd_bus_message_exit_container(message);
    }
    static_cast<Listener*>(self)->changes_.push_back(change);
    return 0;
  }

  sd_bus* bus_ = nullptr;
  std::vector<Change> changes_;
  std::vector<double> volumes_;  // each Volume signalled

 public:
  // Until a signal has said this Volume.
  bool WaitForVolume(double volume, std::chrono::milliseconds timeout = 5s) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      for (double said : volumes_)
        if (said == volume) return true;
      if (Clock::now() >= deadline) return false;
      sd_bus_wait(bus_, 50'000);
    }
  }
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class Mpris : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.WriteStations(kStations);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // private bus.
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon gave no address";
  }

  Finished Playerctl(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-p", "fmremote"};
    all.insert(all.end(), args.begin(), args.end());
    return RunToEnd("/usr/bin/playerctl", all, dir_.Path());
  }
  std::string Ask(const std::vector<std::string>& args) { return Trimmed(Playerctl(args).out); }
  // Until playerctl says that, asked again and again.
  bool AskUntil(const std::vector<std::string>& args, const std::string& said,
                std::chrono::milliseconds timeout = 5s) {
    for (auto deadline = Clock::now() + timeout; Ask(args) != said;) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  void StartHost(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--plugin", FMBRIDGE_PATH, "--keys", "x"};
    args.insert(args.end(), extra.begin(), extra.end());
    host_ = std::make_unique<Process>(testutil::Command{HOST_PATH, args, dir_.Path()});
  }
  void StopHost() {
    ::kill(host_->Pid(), SIGTERM);
    EXPECT_EQ(host_->Wait(10s).exitCode, 0);
  }

  // "mpris" is put in front, so {"--timeout", "2.5"} runs as "mpris --timeout 2.5". The wait for
  // "serving" on standard error matters: a playerctl started earlier might find no player on the
  // bus.
  std::unique_ptr<Process> StartService(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "mpris");
    auto service = std::make_unique<Process>(testutil::Command{FMREMOTE_PATH, args, dir_.Path()});
    auto deadline = Clock::now() + 10s;
    while (service->Err().find("serving") == std::string::npos && Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_NE(service->Err().find("serving " + std::string(kBusName)), std::string::npos)
        << service->Err();
    return service;
  }

  // The count-th tuner line, once there is one.
  std::string TunerLine(size_t count, std::chrono::milliseconds timeout = 5s) {
    // The host's output accumulates, so count is 1-based from the host's start. On a timeout the
    // result is empty, which fails the callers' searches.
    auto deadline = Clock::now() + timeout;
    for (;;) {
      std::vector<std::string> lines = testutil::LinesStarting(host_->Out(), {"tuner "});
      if (lines.size() >= count) return lines[count - 1];
      if (Clock::now() >= deadline) return {};
      std::this_thread::sleep_for(20ms);
    }
  }

  // The order matters: home_ and bus_ are built from dir_'s path. Destruction runs backwards, so
  // the host goes first and the directory last.
  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
  PrivateBus bus_{dir_.Path()};
  std::unique_ptr<Process> host_;
};

struct Press {
  std::string command;  // playerctl's, or "fmremote NAME" for a terminal command
  std::string tuner;    // what the simulated tuner then says
  std::string status;   // PlaybackStatus afterwards
  std::string title;
};

TEST_F(Mpris, PlayerctlDrivesTheRadioAndSeesTerminalCommands) {
  StartHost();
  std::unique_ptr<Process> service = StartService();
  Listener listener;
  ASSERT_TRUE(listener.Connected());
  EXPECT_EQ(Trimmed(RunToEnd("/usr/bin/playerctl", {"--list-all"}, dir_.Path()).out), "fmremote");
  EXPECT_EQ(Ask({"status"}), "Stopped");  // nothing current yet
  // playerctl quotes an object path.
  EXPECT_EQ(Ask({"metadata", "mpris:trackid"}), "'/org/mpris/MediaPlayer2/TrackList/NoTrack'");

  const std::vector<Press> presses = {
      {"next", "88.20 MHz unmuted", "Playing", "France Inter"},  // nothing current: the first
      {"next", "95.00 MHz unmuted", "Playing", "Radio Sud"},
      {"pause", "95.00 MHz muted", "Paused", "Radio Sud"},
      {"fmremote next", "101.70 MHz muted", "Paused", "Radio Nord"},  // from a terminal
      {"play", "101.70 MHz unmuted", "Playing", "Radio Nord"},
      {"next", "88.20 MHz unmuted", "Playing", "France Inter"},      // wraps
      {"previous", "101.70 MHz unmuted", "Playing", "Radio Nord"},   // wraps back
      {"play-pause", "101.70 MHz muted", "Paused", "Radio Nord"},
      {"play-pause", "101.70 MHz unmuted", "Playing", "Radio Nord"},
      {"fmremote up", "101.75 MHz unmuted", "Playing", "101.75 MHz"},
      {"stop", "101.75 MHz muted", "Paused", "101.75 MHz"},
  };
  size_t tuned = 0;
  for (const Press& press : presses) {
    SCOPED_TRACE(press.command);
    Finished run = press.command.starts_with("fmremote ")
                       ? RunToEnd(FMREMOTE_PATH, {press.command.substr(9)}, dir_.Path())
                       : Playerctl({press.command});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string line = TunerLine(++tuned);
    EXPECT_NE(line.find(press.tuner), std::string::npos) << line;
    // The change was signalled, the terminal's too (through inotify: nothing polls).
    EXPECT_TRUE(listener.WaitFor(press.status, press.title)) << listener.Said();
    EXPECT_EQ(Ask({"status"}), press.status);
    EXPECT_EQ(Ask({"metadata", "xesam:title"}), press.title);
  }
  EXPECT_EQ(Ask({"metadata", "mpris:trackid"}), "'/org/vidora/fmremote/frequency/10175'");
  EXPECT_EQ(home_.State(), fmremote::StateText({10175, true}));
  EXPECT_EQ(service->Err().find("error"), std::string::npos) << service->Err();

  ::kill(service->Pid(), SIGTERM);
  Finished end = service->Wait(10s);
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_EQ(Trimmed(RunToEnd("/usr/bin/playerctl", {"--list-all"}, dir_.Path()).out), "");
  StopHost();
}

TEST_F(Mpris, ThePropertiesEveryPlayerHas) {
  home_.WriteState(fmremote::StateText({9500, true}));
  StartHost();  // a module answers: the status follows the state file
  std::unique_ptr<Process> service = StartService();
  Listener listener;
  ASSERT_TRUE(listener.Connected());
  // Stopped until the service's first look at the link finds the module, a cycle at most. The
  // change is signalled before the status reads Paused; it came, unless before the listener.
  auto looked = Clock::now() + 10s;
  while (Ask({"status"}) != "Paused" && Clock::now() < looked) std::this_thread::sleep_for(50ms);
  listener.WaitFor("Paused", "Radio Sud", 1s);
  EXPECT_EQ(listener.String(kRoot, "Identity"), "fmremote FM radio");
  EXPECT_FALSE(listener.Bool(kRoot, "CanQuit"));
  EXPECT_FALSE(listener.Bool(kRoot, "CanRaise"));
  EXPECT_FALSE(listener.Bool(kRoot, "HasTrackList"));
  EXPECT_EQ(listener.StringsIn("SupportedUriSchemes"), 0u);
  EXPECT_EQ(listener.StringsIn("SupportedMimeTypes"), 0u);
  for (const char* can : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
    EXPECT_TRUE(listener.Bool(kPlayer, can)) << can;
  EXPECT_FALSE(listener.Bool(kPlayer, "CanSeek"));
  for (const char* rate : {"Rate", "MinimumRate", "MaximumRate", "Volume"})
    EXPECT_EQ(listener.Double(rate), 1.0) << rate;
  EXPECT_EQ(listener.Position(), 0);
  EXPECT_EQ(listener.String(kPlayer, "PlaybackStatus"), "Paused");  // from the state file
  EXPECT_EQ(Ask({"metadata", "xesam:title"}), "Radio Sud");
  EXPECT_EQ(Ask({"metadata", "mpris:trackid"}), "'/org/vidora/fmremote/frequency/9500'");

  // A change to the files the service did not make is signalled all the same: the state by
  // another remote, the stations by the user's editor.
  ASSERT_EQ(listener.Pending(), 0u);
  std::string error;
  ASSERT_TRUE(fmremote::WriteState(home_.StateFile(), {10170, false}, &error)) << error;
  EXPECT_TRUE(listener.WaitFor("Playing", "Radio Nord")) << listener.Said();
  home_.WriteStations("101.7 Radio Nord Deux\n");
  EXPECT_TRUE(listener.WaitFor("Playing", "Radio Nord Deux")) << listener.Said();
  std::filesystem::remove(home_.StateFile());
  EXPECT_TRUE(listener.WaitFor("Stopped", "")) << listener.Said();
  // The state's whole directory removed (a cleaner, a user's rm -r): it is made again and
  // watched again, so the next tuning of another remote still shows.
  std::filesystem::remove_all(home_.StateFile().parent_path());
  auto deadline = Clock::now() + 5s;
  while (!std::filesystem::exists(home_.StateFile().parent_path()) && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(home_.StateFile().parent_path())) << service->Err();
  ASSERT_TRUE(fmremote::WriteState(home_.StateFile(), {10170, true}, &error)) << error;
  EXPECT_TRUE(listener.WaitFor("Paused", "Radio Nord Deux")) << listener.Said() << service->Err();
  std::filesystem::remove(home_.StateFile());
  EXPECT_TRUE(listener.WaitFor("Stopped", "")) << listener.Said();

  // Pause with nothing current is no error, and changes nothing.
  EXPECT_EQ(Playerctl({"pause"}).exitCode, 0);
  EXPECT_EQ(Ask({"status"}), "Stopped");

  // One service at a time owns the name.
  Finished second = RunToEnd(FMREMOTE_PATH, {"mpris"}, dir_.Path(), 10s);
  EXPECT_EQ(second.exitCode, 3);
  EXPECT_NE(second.err.find("another program holds it"), std::string::npos) << second.err;

  ::kill(service->Pid(), SIGINT);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
  StopHost();
}

// While no module answers nothing plays, whatever was tuned last: Stopped, until the service's
// next look finds one.
TEST_F(Mpris, WithoutTheModuleACallFailsAndTheServiceStaysUp) {
  home_.WriteState(fmremote::StateText({10170, false}));
  std::unique_ptr<Process> service = StartService({"--timeout", "2.5"});
  Finished next = Playerctl({"next"});
  EXPECT_NE(next.exitCode, 0);
  EXPECT_EQ(Ask({"status"}), "Stopped");
  EXPECT_NE(service->Err().find("Next: the FM module did not join"), std::string::npos)
      << service->Err();
  EXPECT_EQ(home_.State(), fmremote::StateText({10170, false})) << "nothing was taken";
  // Now the module comes: the same call goes through.
  StartHost();
  ASSERT_EQ(RunToEnd(FMREMOTE_PATH, {"status"}, dir_.Path()).exitCode, 0);
  auto deadline = Clock::now() + 30s;  // the service looks every ten seconds
  while (Ask({"status"}) != "Playing" && Clock::now() < deadline) std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Ask({"status"}), "Playing") << "a module answers";
  EXPECT_EQ(Playerctl({"next"}).exitCode, 0);
  EXPECT_NE(TunerLine(1).find("88.20 MHz unmuted"), std::string::npos);
  ::kill(service->Pid(), SIGTERM);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
  StopHost();
}

// A Next the stopped module could not read by the time-out is not lost to the state: the service
// waits on, and once the module goes on and takes it, keeps it and answers the call.
TEST_F(Mpris, ANextTakenAfterTheTimeOutIsKept) {
  StartHost();
  std::unique_ptr<Process> service = StartService({"--timeout", "1"});
  ASSERT_EQ(Playerctl({"next"}).exitCode, 0);  // 88.2, the first station
  ASSERT_NE(TunerLine(1).find("88.20 MHz"), std::string::npos);
  ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
  Process next({"/usr/bin/playerctl", {"-p", "fmremote", "next"}, dir_.Path()});
  std::this_thread::sleep_for(2500ms);  // well past the service's time-out of 1 s
  EXPECT_TRUE(next.Running()) << "the call is answered once the tuning's fate is known";
  EXPECT_EQ(home_.State(), fmremote::StateText({8820, false})) << "not taken yet";
  ::kill(host_->Pid(), SIGCONT);
  EXPECT_EQ(next.Wait(20s).exitCode, 0);
  EXPECT_NE(TunerLine(2).find("95.00 MHz"), std::string::npos) << host_->Out();
  EXPECT_EQ(home_.State(), fmremote::StateText({9500, false}));
  EXPECT_NE(service->Err().find("Next: tuned to 95.00 MHz unmuted (Radio Sud) (the module read "
                                "it only after the time-out)"),
            std::string::npos)
      << service->Err();
  ::kill(service->Pid(), SIGTERM);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
  StopHost();
}

// The service ended by SIGINT, SIGTERM or SIGHUP while a call's tuning lies unread in the pipe of
// a stopped host: the waiting call is answered with what happened, the record goes to a watcher,
// and the watcher keeps the tuning once the host goes on. Before, the call was answered "did not
// confirm ... within 5 s" whenever the signal came, and nobody kept the tuning the module took.
TEST_F(Mpris, AnEndingSignalWhileATuningIsUnreadLeavesItWatched) {
  struct Case {
    int signo;
    int first, unread;  // what the service's Next tunes with the host running, then stopped
  };
  const Case cases[] = {{SIGTERM, 8820, 9500}, {SIGINT, 10170, 8820}, {SIGHUP, 9500, 10170}};
  StartHost();
  size_t tunings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.signo));
    std::unique_ptr<Process> service = StartService({"--timeout", "30"});
    ASSERT_EQ(Playerctl({"next"}).exitCode, 0);
    ASSERT_EQ(home_.State(), fmremote::StateText({c.first, false}));
    ASSERT_FALSE(TunerLine(++tunings).empty());
    ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
    Process next({"/usr/bin/playerctl", {"-p", "fmremote", "next"}, dir_.Path()});
    ASSERT_TRUE(testutil::WaitFor([&] {
      return service->Err().find("it waits on in the pipe, unread") != std::string::npos;
    })) << service->Err();
    ::kill(service->Pid(), c.signo);
    EXPECT_EQ(service->Wait(10s).exitCode, 0);
    Finished answered = next.Wait(10s);
    EXPECT_NE(answered.exitCode, 0);
    const std::string said = std::string("SIG") + sigabbrev_np(c.signo) + " came while it waited "
                             "on; it is still in the pipe, unread: fmremote (pid ";
    EXPECT_NE(answered.err.find(said), std::string::npos) << answered.err;
    EXPECT_NE(service->Err().find(said), std::string::npos) << service->Err();
    pid_t watcher = 0;
    if (size_t at = service->Err().find(said); at != std::string::npos)
      watcher = static_cast<pid_t>(std::atol(service->Err().c_str() + at + said.size()));
    EXPECT_GT(watcher, 0);
    EXPECT_EQ(home_.State(), fmremote::StateText({c.first, false})) << "not taken yet";
    ::kill(host_->Pid(), SIGCONT);
    EXPECT_FALSE(TunerLine(++tunings).empty()) << host_->Out();
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return home_.State() == fmremote::StateText({c.unread, false}); }))
        << home_.State();
    EXPECT_TRUE(testutil::WaitFor([&] { return watcher > 0 && ::kill(watcher, 0) != 0; }));
  }
  StopHost();
}

// A host that dies while a call's tuning waits unread in its pipe: the call is answered as soon as
// the link breaks, saying so; it is no time-out, and nothing was taken.
TEST_F(Mpris, ALinkThatBreaksWhileATuningWaitsOnIsSaidAsSuch) {
  StartHost();
  std::unique_ptr<Process> service = StartService({"--timeout", "30"});
  ASSERT_EQ(Playerctl({"next"}).exitCode, 0);
  const std::string kept = home_.State();
  ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
  Process next({"/usr/bin/playerctl", {"-p", "fmremote", "next"}, dir_.Path()});
  ASSERT_TRUE(testutil::WaitFor([&] {
    return service->Err().find("it waits on in the pipe, unread") != std::string::npos;
  })) << service->Err();
  ::kill(host_->Pid(), SIGKILL);
  host_->Wait(10s);
  Finished answered = next.Wait(10s);
  EXPECT_NE(answered.exitCode, 0);
  EXPECT_NE(answered.err.find("; the link to it broke later, before it read it: it was never "
                              "taken"),
            std::string::npos)
      << answered.err;
  EXPECT_EQ(answered.err.find("within"), std::string::npos) << answered.err;
  EXPECT_EQ(home_.State(), kept);
  ::kill(service->Pid(), SIGTERM);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
}

// The service holds the pipe only while it tunes: commands from a terminal go through beside
// it, even while it is tuning.
TEST_F(Mpris, TerminalCommandsAndTheServiceShareThePipe) {
  StartHost();
  std::unique_ptr<Process> service = StartService();
  ASSERT_EQ(Playerctl({"next"}).exitCode, 0);
  // Started but not waited for, so the terminal's command runs while this call may still be in
  // progress.
  Process fromService({"/usr/bin/playerctl", {"-p", "fmremote", "next"}, dir_.Path()});
  Finished fromTerminal = RunToEnd(FMREMOTE_PATH, {"tune", "99.9"}, dir_.Path());
  EXPECT_EQ(fromTerminal.exitCode, 0) << fromTerminal.err;
  EXPECT_EQ(fromService.Wait(20s).exitCode, 0);
  // Three tunings in all: the first "next", the second one and the terminal's "tune". The last two
  // may come in either order, so the third line need only exist.
  EXPECT_FALSE(TunerLine(3).empty()) << host_->Out();
  ::kill(service->Pid(), SIGTERM);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
  StopHost();
}

// Volume is the host's sound loop's gain, set and read back through the host; a host without
// a sound loop refuses a set with a D-Bus error (and reads 1).
TEST_F(Mpris, VolumeIsTheSoundLoopsGainAndASetFailsWithoutOne) {
  soundtest::UsePrivateConfig(dir_.Path());
  soundtest::WriteSamples(dir_.Path() / "in.raw", soundtest::Tone<int16_t>(4800));
  StartHost();
  std::unique_ptr<Process> service = StartService();
  Listener listener;
  ASSERT_TRUE(listener.Connected());
  // The module serves the pipe once the host has loaded it: until then there is no host to ask.
  auto setOnceServed = [&](double volume) {
    const std::string none = "no vidora-host serves the pipe";
    auto deadline = Clock::now() + 10s;
    std::string said;
    while ((said = listener.SetDouble("Volume", volume)).find(none) != std::string::npos &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return said;
  };
  EXPECT_EQ(setOnceServed(0.5),
            "org.vidora.fmremote.Error.NoSound: no volume to set: no sound loop: vidora-host "
            "runs without --audio");
  EXPECT_EQ(listener.Double("Volume"), 1.0);
  StopHost();
  EXPECT_EQ(listener.SetDouble("Volume", 0.5),
            "org.vidora.fmremote.Error.NoSound: no volume to set: no vidora-host serves the pipe");

  StartHost({"--audio", "tone:" + (dir_.Path() / "in.raw").string(), "--audio-out", "silent"});
  ASSERT_TRUE(host_->WaitForOutput("sound: on tone:", 10s)) << host_->Out() << host_->Err();
  EXPECT_EQ(setOnceServed(0.3), "");
  EXPECT_EQ(listener.Double("Volume"), 0.3);
  EXPECT_EQ(Playerctl({"volume", "0.75"}).exitCode, 0);
  EXPECT_EQ(listener.Double("Volume"), 0.75);
  EXPECT_EQ(listener.SetDouble("Volume", 2.0), "");  // the host keeps it within 0..1
  EXPECT_EQ(listener.Double("Volume"), 1.0);
  EXPECT_TRUE(listener.WaitForVolume(0.3));
  // Set by another through the host's own channel: read back, and signalled all the same once
  // the service follows this host's record (from its first tuning on).
  EXPECT_EQ(Playerctl({"next"}).exitCode, 0);
  EXPECT_FALSE(TunerLine(1).empty());
  std::string error;
  const std::string control =
      (dir_.PipeDir() / ("BROOKTREE.control." + std::to_string(host_->Pid()))).string();
  EXPECT_EQ(fmremote::AskVolume(control, "volume 0.125", error), 0.125) << error;
  EXPECT_TRUE(listener.WaitForVolume(0.125));
  EXPECT_EQ(listener.Double("Volume"), 0.125);
  StopHost();
}

// The host makes its control channel just after its modules serve the pipe: a set in between
// finds no channel yet and looks again within the wait, where a channel that never comes is
// said, with why, once the wait is over.
TEST(HostVolumeAsk, AChannelMadeJustAfterTheAskIsWaitedForAndOneNeverMadeIsSaid) {
  testutil::TempPipeCwd dir;
  const std::string path = (dir.Path() / "control").string();
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    pollfd asked{listener.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&asked, 1, 10000), 1) << "nobody asked";
    base::UniqueFd asker(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    char line[64] = {};
    EXPECT_GT(::read(asker.get(), line, sizeof line - 1), 0);
    EXPECT_STREQ(line, "volume 0.250\n");
    const char answer[] = "volume 0.250\n";
    EXPECT_EQ(::write(asker.get(), answer, sizeof answer - 1),
              static_cast<ssize_t>(sizeof answer - 1));
  });
  std::string error;
  EXPECT_EQ(fmremote::AskVolume(path, "volume 0.250", error), 0.25) << error;
  late.join();
  auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(fmremote::AskVolume((dir.Path() / "none").string(), "volume 0.250", error));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, fmremote::kHostVolumeWait);
  EXPECT_EQ(error, "cannot reach vidora-host's control channel: No such file or directory");
}

// A plain TEST, since the fixture would start a bus. The address set here names a socket that
// nothing in the test creates.
TEST(MprisBus, NoSessionBusIsExitThree) {
  testutil::TempPipeCwd dir;
  RemoteHome home(dir.Path());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.Path() / "nobus").string()).c_str(), 1);
  Finished run = RunToEnd(FMREMOTE_PATH, {"mpris"}, dir.Path(), 10s);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("cannot reach the session bus"), std::string::npos) << run.err;
}

// A host that publishes its tuner's state: the metadata carries the station's RDS name (else
// the stations file's) and its radiotext, and the status follows the tuner whoever tunes it.
TEST_F(Mpris, MetadataAndStatusFollowTheTunersPublishedState) {
  TunerHost host({.band = {{9500, {100, true, " 95000.0", "Info", "An example of Radio Text"}}},
                  .startHundredths = 9500});
  ASSERT_TRUE(host.WaitServing(5s));
  std::unique_ptr<Process> service = StartService();
  Listener listener;
  ASSERT_TRUE(listener.Connected());
  EXPECT_TRUE(AskUntil({"status"}, "Playing"));
  EXPECT_EQ(Ask({"metadata", "xesam:title"}), "95000.0");
  EXPECT_EQ(Ask({"metadata", "xesam:artist"}), "An example of Radio Text");

  host.TuneHere(10170, true);  // the F key: the stations file names it, no RDS there
  EXPECT_TRUE(listener.WaitFor("Paused", "Radio Nord")) << listener.Said();
  EXPECT_EQ(Ask({"metadata", "xesam:artist"}), "");
  host.SetOnAir(10170, {70, true, "NORD", "", "Les infos"});
  EXPECT_TRUE(listener.WaitFor("Paused", "NORD")) << listener.Said();
  EXPECT_EQ(Ask({"metadata", "xesam:artist"}), "Les infos");

  ASSERT_EQ(Playerctl({"play"}).exitCode, 0);  // unmutes what the tuner has
  EXPECT_TRUE(listener.WaitFor("Playing", "NORD")) << listener.Said();
  std::vector<TakenRecord> records = host.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().command, lumitune::kTune);
  EXPECT_DOUBLE_EQ(records.back().freqMHz, 101.7);
  ::kill(service->Pid(), SIGTERM);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
}

// A host killed outright (its record left behind) is Stopped at once, not at the next look ten
// seconds on.
TEST_F(Mpris, AHostThatDiesIsStoppedAtOnce) {
  testutil::WriteFile(dir_.Path() / "freq", "95.0\n");
  host_ = std::make_unique<Process>(
      testutil::Command{HOST_PATH, {"--plugin", FMBRIDGE_PATH, "--keys", "F"}, dir_.Path()});
  std::string socket;
  PipeSocketPath(lumitune::kPipeName, &socket);
  std::string record = socket + ".tuner." + std::to_string(host_->Pid());
  for (auto deadline = Clock::now() + 5s; !std::filesystem::exists(record);)
    ASSERT_LT(Clock::now(), deadline) << "no record at " << record;
  std::unique_ptr<Process> service = StartService();
  Listener listener;
  ASSERT_TRUE(listener.Connected());
  ASSERT_TRUE(AskUntil({"status"}, "Playing"));
  EXPECT_EQ(Ask({"metadata", "xesam:title"}), "Radio Sud");  // the F key's, from the record
  Clock::time_point killed = Clock::now();
  host_->Signal(SIGKILL);
  host_->Wait(10s);
  ASSERT_TRUE(std::filesystem::exists(record)) << "the stale record stays";
  // Nothing plays, and nothing fmremote tuned is current: no track.
  EXPECT_TRUE(listener.WaitFor("Stopped", "", 8s)) << listener.Said();
  EXPECT_LT(Clock::now() - killed, 8s);
  EXPECT_EQ(Ask({"status"}), "Stopped");
  ::kill(service->Pid(), SIGTERM);
  EXPECT_EQ(service->Wait(10s).exitCode, 0);
}

}  // namespace
}  // namespace fmremote_test
