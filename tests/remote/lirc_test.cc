// fmremote lirc against a real lircd of the test's own (on a private socket, stopped by pid,
// fed with irsend's SIMULATE) and vidora-host with fmbridge on the simulated card, whose tuner
// prints a line for every tuning. The machine's own lircd, if any, is never used: every run
// names the test's socket.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>

#include "process.h"
#include "remote_home.h"
#include "state_file.h"
#include "testutil.h"
#include "tuner_host.h"
#include "time_scale.h"
#include "unique_fd.h"
#include "wait_for.h"

namespace fmremote_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testutil::Finished;
using testutil::Process;

constexpr char kStations[] =
    "101.7  Radio Nord\n"
    "88.2   France Inter\n"
    "95.0   Radio Sud\n";

// lircd's remote definition: SIMULATE takes any button name, so a few codes suffice.
constexpr char kRemoteDefinition[] =
    "begin remote\n"
    "  name  NAME\n"
    "  bits  16\n"
    "  eps   30\n"
    "  aeps  100\n"
    "  one   0 0\n"
    "  zero  0 0\n"
    "  gap   100000\n"
    "  begin codes\n"
    "    KEY_CHANNELUP   0x0001\n"
    "    KEY_CHANNELDOWN 0x0002\n"
    "  end codes\n"
    "end remote\n";

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A lircd with no hardware (the file driver on /dev/null) that lets clients simulate presses,
// listening on DIR/lircd.sock only, logging to DIR/lircd.log rather than the system log.
class PrivateLircd {
 public:
  explicit PrivateLircd(const std::filesystem::path& dir) : dir_(dir) {
    testutil::WriteFile(dir_ / "remote.conf", kRemoteDefinition);
    // An options file of its own, so that nothing of the machine's lircd setup applies.
    testutil::WriteFile(dir_ / "lirc_options.conf", "[lircd]\n");
    Start();
  }
  ~PrivateLircd() { Stop(); }

  std::filesystem::path Socket() const { return dir_ / "lircd.sock"; }

  void Start() {
    daemon_.emplace(testutil::Command(
        LIRCD_PATH, {"--options-file=" + (dir_ / "lirc_options.conf").string(), "--nodaemon",
                     "--driver=file", "--device=/dev/null", "--allow-simulate",
                     "--logfile=" + (dir_ / "lircd.log").string(),
                     "--output=" + Socket().string(), "--pidfile=" + (dir_ / "lircd.pid").string(),
                     (dir_ / "remote.conf").string()},
        dir_));
    // Up once its socket takes a connection.
    EXPECT_TRUE(testutil::WaitFor([&] { return static_cast<bool>(Connect()); })) << daemon_->Err();
  }
  void Stop() {
    if (!daemon_) return;
    daemon_->Signal(SIGTERM);
    daemon_->Wait(10s);
    daemon_.reset();
  }

  // A press, as a receiver would give it: REPEAT counts the codes while the button is held.
  void Press(const std::string& button, int repeat = 0) const {
    char code[64];
    std::snprintf(code, sizeof code, "0000000000000001 %02x %s NAME", repeat, button.c_str());
    Finished sent = testutil::Run({IRSEND_PATH, {"-d", Socket().string(), "SIMULATE", code}});
    EXPECT_EQ(sent.exitCode, 0) << button << ": " << sent.err;
  }

  // Presses sent all at once on one connection, faster than any tuning.
  void Flood(const std::string& button, int count) const {
    base::UniqueFd connection = Connect();
    ASSERT_TRUE(connection);
    int fd = connection.get();
    std::string lines;
    for (int i = 0; i < count; ++i)
      lines += "SIMULATE 0000000000000001 00 " + button + " NAME\n";
    EXPECT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // Each command is answered ("... SUCCESS END"); all of them answered, all were sent on.
    std::string replies;
    char buffer[4096];
    while (Occurrences(replies, "END\n") < static_cast<size_t>(count)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      replies.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(Occurrences(replies, "SUCCESS"), static_cast<size_t>(count)) << replies;
  }

 private:
  // A connection to the socket; none while lircd is not listening.
  base::UniqueFd Connect() const {
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    return fd;
  }

  std::filesystem::path dir_;
  std::optional<Process> daemon_;
};

// fmremote lirc on the test's lircd; the host is the test's to start.
class LircClient : public ::testing::Test {
 protected:
  void SetUp() override { home_.WriteStations(kStations); }
  void TearDown() override {
    if (client_) Stop();
  }

  // fmremote lirc on the test's lircd, once it reads from it.
  void StartClient(std::vector<std::string> args = {}, bool waitForLircd = true) {
    args.insert(args.begin(), {"lirc", "--lirc-socket", lircd_.Socket().string()});
    client_ = std::make_unique<Process>(testutil::Command{FMREMOTE_PATH, args, dir_.Path()});
    if (waitForLircd) {
      EXPECT_TRUE(testutil::WaitFor([&] { return Said("reading the buttons from lircd") >= 1; }))
          << client_->Err();
    }
  }
  size_t Said(const std::string& text) const { return Occurrences(client_->Err(), text); }
  void Stop(int signo = SIGTERM) {
    client_->Signal(signo);
    Finished end = client_->Wait(20s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_NE(end.err.find("fmremote lirc: stopped"), std::string::npos) << end.err;
    client_.reset();
  }

  testutil::TempPipeCwd dir_;
  RemoteHome home_{dir_.Path()};
  PrivateLircd lircd_{dir_.Path()};
  std::unique_ptr<Process> client_;
};

// ... beside vidora-host with fmbridge on the simulated card.
class Lirc : public LircClient {
 protected:
  void SetUp() override {
    LircClient::SetUp();
    host_ = std::make_unique<Process>(
        testutil::Command{HOST_PATH, {"--plugin", FMBRIDGE_PATH, "--keys", "x"}, dir_.Path()});
  }
  void TearDown() override {
    LircClient::TearDown();
    ::kill(host_->Pid(), SIGTERM);
    EXPECT_EQ(host_->Wait(10s).exitCode, 0);
  }

  std::vector<std::string> TunerLines() const {
    return testutil::LinesStarting(host_->Out(), {"tuner "});
  }
  // The count-th tuner line, once there is one (empty after the time-out).
  std::string TunerLine(size_t count, std::chrono::milliseconds timeout = 10s) const {
    if (!testutil::WaitFor([&] { return TunerLines().size() >= count; }, timeout)) return {};
    return TunerLines()[count - 1];
  }

  std::unique_ptr<Process> host_;
};

struct Press {
  std::string button;
  std::string tuner;  // what the simulated tuner then says
};

// With no lircrc the built-in mapping serves; a button it does not map does nothing (the press
// after it is the next tuning). Press to tuning is printed for the record, never judged.
TEST_F(Lirc, TheBuiltInButtonsTuneWhatTheySay) {
  StartClient();
  EXPECT_EQ(Said("no lircrc at " + (dir_.Path() / "config" / "lircrc").string() + " or " +
                 (home_.Home() / ".lircrc").string() + ": the built-in buttons serve"),
            1u)
      << client_->Err();
  const std::vector<Press> presses = {
      {"KEY_CHANNELUP", "88.20 MHz unmuted"},  // nothing current: the lowest station
      {"KEY_CHANNELUP", "95.00 MHz unmuted"},
      {"KEY_NEXT", "101.70 MHz unmuted"},
      {"KEY_NEXT", "88.20 MHz unmuted"},       // wraps
      {"KEY_PREVIOUS", "101.70 MHz unmuted"},  // wraps back
      {"KEY_CHANNELDOWN", "95.00 MHz unmuted"},
      {"KEY_UP", "95.05 MHz unmuted"},
      {"KEY_DOWN", "95.00 MHz unmuted"},
      {"KEY_MUTE", "95.00 MHz muted"},
      {"KEY_FOO", ""},                         // not mapped: nothing
      {"KEY_UP", "95.05 MHz muted"},           // the mute stays
      {"KEY_MUTE", "95.05 MHz unmuted"},
  };
  size_t tuned = 0;
  std::vector<double> latencies;  // ms, press (irsend started) to the tuner's line
  for (const Press& press : presses) {
    SCOPED_TRACE(press.button);
    auto pressed = Clock::now();
    lircd_.Press(press.button);
    if (press.tuner.empty()) continue;
    std::string line = TunerLine(++tuned);
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    EXPECT_NE(line.find(press.tuner), std::string::npos) << line << client_->Err();
  }
  std::printf("press (irsend) to tuner line, ms:");
  for (double ms : latencies) std::printf(" %.1f", ms);
  std::printf("\n");
  EXPECT_EQ(TunerLines().size(), tuned);
  // Kept once the module has confirmed the last one, which the client then says.
  EXPECT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == tuned; })) << client_->Err();
  EXPECT_EQ(home_.State(), fmremote::StateText({9505, false}));  // as every command keeps it
  // The host publishes the tuner's state at most once per 20 ms: the last press may show a
  // moment after the tuner's line.
  Finished status;
  EXPECT_TRUE(testutil::WaitFor([&] {
    status = testutil::Run({FMREMOTE_PATH, {"status"}, dir_.Path()});
    return status.out == "on-line: 95.05 MHz unmuted\n";
  }, 5s)) << status.out << status.err;
  EXPECT_NE(client_->Err().find("next (KEY_CHANNELUP): tuned to 88.20 MHz unmuted (France Inter)"),
            std::string::npos)
      << client_->Err();
}

// Digits pick a station by its number in the list: a second digit ends the number at once, a
// first digit that no second could extend to a station there is ends it at once too, and
// otherwise the pause ends it. A number with no station tunes nothing; the mute stays.
TEST_F(Lirc, DigitsPickTheStationByNumber) {
  std::string twelve;  // Station N on 88 + N MHz
  for (int n = 1; n <= 12; ++n) twelve += std::to_string(88 + n) + ".0 Station " + std::to_string(n) + "\n";
  home_.WriteStations(twelve);
  StartClient();
  struct Number {
    std::vector<std::string> buttons;
    std::string tuner;
  };
  const std::vector<Number> numbers = {
      {{"KEY_1", "KEY_2"}, "100.00 MHz unmuted"},  // 12
      {{"KEY_3"}, "91.00 MHz unmuted"},            // no station 30 or more: 3 at once
      {{"KEY_0", "KEY_5"}, "93.00 MHz unmuted"},   // 05
      {{"KEY_1"}, "89.00 MHz unmuted"},            // 1, once the pause is over
      {{"KEY_1", "KEY_5", "KEY_9"}, "97.00 MHz unmuted"},  // no station 15; then 9
      {{"KEY_MUTE", "KEY_2"}, "90.00 MHz muted"},  // KEY_MUTE's tuning, then 2, muted still
  };
  size_t tuned = 0;
  for (const Number& number : numbers) {
    SCOPED_TRACE(number.tuner);
    for (const std::string& button : number.buttons) lircd_.Press(button);
    if (number.buttons[0] == "KEY_MUTE") ++tuned;
    std::string line = TunerLine(++tuned);
    EXPECT_NE(line.find(number.tuner), std::string::npos) << line << client_->Err();
  }
  EXPECT_EQ(TunerLines().size(), tuned);
  EXPECT_EQ(Said("station 15 (KEY_1 KEY_5): no station 15: " + home_.StationsFile().string() +
                 " lists 12"),
            1u)
      << client_->Err();
  EXPECT_EQ(Said("station 12 (KEY_1 KEY_2): tuned to 100.00 MHz unmuted (Station 12)"), 1u)
      << client_->Err();
}

constexpr char kUsersLircrc[] =
    "# fmremote's buttons, and another program's\n"
    "begin\n"
    "    prog = fmremote\n"
    "    button = KEY_RED\n"
    "    config = tune 99.5 --muted\n"
    "end\n"
    "begin\n"
    "    prog = otherplayer\n"
    "    button = KEY_RED\n"
    "    config = play\n"
    "end\n"
    "begin\n"
    "    prog = fmremote\n"
    "    button = KEY_GREEN\n"
    "    config = frobnicate\n"  // line 15
    "end\n"
    "begin\n"
    "    prog = fmremote\n"
    "    button = KEY_BLUE\n"
    "    config = up 0.5\n"
    "end\n";

// The user's lircrc replaces the built-in buttons: its entries for fmremote tune, another
// program's are left to it, and a config that is not ours is named with its file and line and
// does nothing.
TEST_F(Lirc, TheUsersLircrcSaysWhatEachButtonDoes) {
  std::filesystem::path lircrc = dir_.Path() / "config" / "lircrc";
  testutil::WriteFile(lircrc, kUsersLircrc);
  StartClient();
  EXPECT_EQ(Said(lircrc.string() + ":15: 'frobnicate' is not a command of fmremote lirc"), 1u)
      << client_->Err();
  EXPECT_EQ(Said("buttons from " + lircrc.string()), 1u) << client_->Err();
  EXPECT_EQ(Said("'play'"), 0u) << client_->Err();
  for (const char* button : {"KEY_GREEN", "KEY_CHANNELUP", "KEY_RED"}) lircd_.Press(button);
  EXPECT_NE(TunerLine(1).find("99.50 MHz muted"), std::string::npos) << client_->Err();
  lircd_.Press("KEY_BLUE");
  EXPECT_NE(TunerLine(2).find("100.00 MHz muted"), std::string::npos) << client_->Err();
  EXPECT_EQ(TunerLines().size(), 2u);
  Stop();

  // Given with --lircrc, a file elsewhere is read instead; one that is not there stops it.
  testutil::WriteFile(dir_.Path() / "other",
                      "begin\n prog = fmremote\n button = KEY_RED\n config = tune 88.2\nend\n");
  StartClient({"--lircrc", (dir_.Path() / "other").string()});
  lircd_.Press("KEY_RED");
  EXPECT_NE(TunerLine(3).find("88.20 MHz unmuted"), std::string::npos) << client_->Err();
  Stop();
  Finished missing = testutil::Run(
      {FMREMOTE_PATH, {"lirc", "--lircrc", (dir_.Path() / "none").string()}, dir_.Path()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read the lircrc " + (dir_.Path() / "none").string()),
            std::string::npos)
      << missing.err;
}

// A held button's repeats follow the lircrc: `repeat = 2` acts on every second repeat, no
// `repeat` on none of them, and the built-in KEY_UP (repeat = 1, delay = 2) on each after the
// first two. Each code goes on its own, followed by KEY_MUTE as a marker: a code that acts
// starts its tuning at once, before the marker's, which is waited for.
TEST_F(Lirc, AHeldButtonRepeatsAsTheLircrcSays) {
  constexpr char kMarker[] = "begin\n prog = fmremote\n button = KEY_MUTE\n config = toggle\nend\n";
  struct Held {
    std::string lircrc;  // empty: the built-in buttons
    std::string button;
    std::string config;
    std::vector<int> acting;  // the repeats, of 0 to 5, that tune
  };
  const std::vector<Held> helds = {
      {"begin\n prog = fmremote\n button = KEY_UP\n config = up\n repeat = 2\nend\n", "KEY_UP",
       "up", {0, 2, 4}},
      {"begin\n prog = fmremote\n button = KEY_DOWN\n config = down\nend\n", "KEY_DOWN", "down",
       {0}},
      {"", "KEY_UP", "up", {0, 3, 4, 5}},
  };
  home_.WriteState(fmremote::StateText({9500, false}));
  for (const Held& held : helds) {
    SCOPED_TRACE(held.lircrc.empty() ? "built-in" : held.lircrc);
    std::filesystem::path lircrc = dir_.Path() / "held";
    testutil::WriteFile(lircrc, held.lircrc + kMarker);
    StartClient(held.lircrc.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{"--lircrc", lircrc.string()});
    std::string acted = held.config + " (" + held.button + "): tuned";
    std::vector<int> acting;
    for (int repeat = 0; repeat < 6; ++repeat) {
      size_t before = Said(acted);
      size_t markers = Said("toggle (KEY_MUTE): tuned");
      lircd_.Press(held.button, repeat);
      lircd_.Press("KEY_MUTE");
      EXPECT_TRUE(testutil::WaitFor([&] { return Said("toggle (KEY_MUTE): tuned") > markers; }))
          << client_->Err();
      if (Said(acted) > before) acting.push_back(repeat);
    }
    EXPECT_EQ(acting, held.acting) << client_->Err();
    Stop();
  }
}

// lircd not there at the start, then killed and started again: each absence is said once, the
// client tries again (every few seconds, not in a busy loop) and reads the buttons again once
// lircd is back. SIGINT ends it as SIGTERM does.
TEST_F(Lirc, LircdAbsentOrGoneIsWaitedFor) {
  lircd_.Stop();
  StartClient({}, false);
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("lircd is not there at " + lircd_.Socket().string()) >= 1; }))
      << client_->Err();
  lircd_.Start();
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("reading the buttons from lircd") >= 1; }, 15s))
      << client_->Err();
  EXPECT_EQ(Said("lircd is not there"), 1u) << client_->Err();  // once, whatever the retries
  lircd_.Press("KEY_CHANNELUP");
  EXPECT_NE(TunerLine(1).find("88.20 MHz unmuted"), std::string::npos) << client_->Err();

  lircd_.Stop();
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("went away") >= 1; })) << client_->Err();
  // Two retries' worth: still said once, and the client sleeps meanwhile.
  timespec cpuBefore{}, cpuAfter{};
  clockid_t clock{};
  ASSERT_EQ(::clock_getcpuclockid(client_->Pid(), &clock), 0);
  ::clock_gettime(clock, &cpuBefore);
  std::this_thread::sleep_for(7s);
  ::clock_gettime(clock, &cpuAfter);
  double cpu = (cpuAfter.tv_sec - cpuBefore.tv_sec) + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
  EXPECT_LT(cpu, 0.5 * testutil::kTimeScale) << "seconds of CPU in 7 s without lircd";
  EXPECT_EQ(Said("went away"), 1u) << client_->Err();
  EXPECT_EQ(Said("lircd is not there"), 1u) << client_->Err();

  lircd_.Start();
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("reading the buttons from lircd") >= 2; }, 15s))
      << client_->Err();
  lircd_.Press("KEY_CHANNELUP");
  EXPECT_NE(TunerLine(2).find("95.00 MHz unmuted"), std::string::npos) << client_->Err();

  client_->Signal(SIGINT);
  Finished end = client_->Wait(20s);
  client_.reset();
  EXPECT_EQ(end.exitCode, 0) << end.err;
  EXPECT_NE(end.err.find("fmremote lirc: stopped"), std::string::npos) << end.err;
}

// A flood of presses, faster than the module takes tunings, never queues: one tuning at a time,
// and while it runs only the last press asked for waits. The next tuning after the flood is the
// press that follows it.
TEST_F(Lirc, AFloodOfPressesQueuesNoTunings) {
  testutil::WriteFile(dir_.Path() / "config" / "lircrc",
                      "begin\n prog = fmremote\n button = KEY_CHANNELUP\n config = next\nend\n"
                      "begin\n prog = fmremote\n button = KEY_RED\n config = tune 99.9\nend\n");
  StartClient();
  constexpr int kPresses = 200;
  lircd_.Flood("KEY_CHANNELUP", kPresses);
  lircd_.Press("KEY_RED");
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("tune 99.9 (KEY_RED): tuned") == 1; }, 30s))
      << client_->Err();
  size_t nexts = Said("next (KEY_CHANNELUP): tuned");
  EXPECT_GE(nexts, 1u);
  EXPECT_LT(nexts, static_cast<size_t>(kPresses) / 4) << "tunings queued behind the flood";
  EXPECT_EQ(TunerLines().size(), nexts + 1);
  EXPECT_NE(TunerLines().back().find("99.90 MHz unmuted"), std::string::npos);
  EXPECT_EQ(home_.State(), fmremote::StateText({9990, false}));
}

// A press the stopped module could not read by the time-out is not lost to the state: the
// client watches it, keeps it once the module goes on and takes it, and says it came late; the
// press that came meanwhile waits for that, then tunes.
TEST_F(Lirc, APressTakenAfterTheTimeOutIsKept) {
  StartClient({"--timeout", "1"});
  lircd_.Press("KEY_CHANNELUP");  // 88.2, the first station
  ASSERT_NE(TunerLine(1).find("88.20 MHz"), std::string::npos) << client_->Err();
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == 1; })) << client_->Err();
  ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
  lircd_.Press("KEY_CHANNELUP");
  std::this_thread::sleep_for(2500ms);  // well past the client's time-out of 1 s
  EXPECT_EQ(Said("): tuned to "), 1u) << client_->Err();
  EXPECT_EQ(home_.State(), fmremote::StateText({8820, false})) << "not taken yet";
  lircd_.Press("KEY_CHANNELUP");  // waits for the fate of the one on its way
  ::kill(host_->Pid(), SIGCONT);
  EXPECT_NE(TunerLine(2).find("95.00 MHz"), std::string::npos) << host_->Out();
  EXPECT_TRUE(testutil::WaitFor([&] {
    return Said("next (KEY_CHANNELUP): tuned to 95.00 MHz unmuted (Radio Sud) (the module read "
                "it only after the time-out)") == 1;
  })) << client_->Err();
  EXPECT_NE(TunerLine(3).find("101.70 MHz"), std::string::npos) << client_->Err();
  EXPECT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == 3; })) << client_->Err();
  EXPECT_EQ(home_.State(), fmremote::StateText({10170, false}));
  EXPECT_EQ(TunerLines().size(), 3u);
}

// Ended by SIGTERM, SIGINT or SIGHUP while a press's record lies unread in the pipe of a stopped
// host, the client leaves the record to a watcher, which keeps the tuning once the module takes
// it: the state does not go on naming the tuning before while the tuner has the new one.
TEST_F(Lirc, EndedWhileAPressIsUnreadTheTuningIsStillKept) {
  struct Case {
    int signo;
    int first, unread;  // what the press tunes with the host running, then stopped
  };
  const Case cases[] = {{SIGTERM, 8820, 9500}, {SIGINT, 10170, 8820}, {SIGHUP, 9500, 10170}};
  size_t tunings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.signo));
    StartClient({"--timeout", "1"});
    lircd_.Press("KEY_CHANNELUP");
    ASSERT_FALSE(TunerLine(++tunings).empty()) << client_->Err();
    ASSERT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == 1; })) << client_->Err();
    ASSERT_EQ(home_.State(), fmremote::StateText({c.first, false}));
    ASSERT_TRUE(testutil::StopProcess(host_->Pid()));
    lircd_.Press("KEY_CHANNELUP");
    // Past the client's time-out of 1 s it waits on, and says so.
    ASSERT_TRUE(testutil::WaitFor([&] { return Said("it waits on in the pipe, unread") == 1; }))
        << client_->Err();
    Stop(c.signo);
    EXPECT_EQ(home_.State(), fmremote::StateText({c.first, false})) << "not taken yet";
    ::kill(host_->Pid(), SIGCONT);
    EXPECT_FALSE(TunerLine(++tunings).empty()) << host_->Out();
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return home_.State() == fmremote::StateText({c.unread, false}); }))
        << home_.State();
  }
}

// A lircd that sends lines that are no press (NUL bytes, a line longer than any of lircd's): the
// client says so once and goes on with the next press, which tunes as ever.
TEST_F(Lirc, LinesThatAreNoPressAreSaidOnceAndTheNextPressTunes) {
  const std::filesystem::path socket = dir_.Path() / "odd-lircd.sock";
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  client_ = std::make_unique<Process>(testutil::Command{
      FMREMOTE_PATH, {"lirc", "--lirc-socket", socket.string()}, dir_.Path()});
  base::UniqueFd lircd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(lircd);
  auto send = [&](const std::string& bytes) {
    ASSERT_EQ(::write(lircd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  const std::string press = "0000000000000001 00 KEY_CHANNELUP odd\n";
  send(std::string(64, '\0') + "\n" + press);
  EXPECT_NE(TunerLine(1).find("88.20 MHz"), std::string::npos) << client_->Err();
  send(std::string(100000, 'x') + "\n" + press);
  EXPECT_NE(TunerLine(2).find("95.00 MHz"), std::string::npos) << client_->Err();
  EXPECT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == 2; })) << client_->Err();
  EXPECT_EQ(Said("sent a line of 64 bytes that are no text; such lines are ignored, and said "
                 "only this once"),
            1u)
      << client_->Err();
  EXPECT_EQ(Said("longer than any of lircd's"), 0u) << "said once only";
  Stop();
}

// While the client serves, one-shot commands share the pipe with it.
TEST_F(Lirc, TerminalCommandsShareThePipe) {
  StartClient();
  lircd_.Press("KEY_CHANNELUP");
  ASSERT_FALSE(TunerLine(1).empty());
  // Once its tuning is done the client has let go of the pipe.
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == 1; })) << client_->Err();
  Finished tune = testutil::Run({FMREMOTE_PATH, {"tune", "99.5"}, dir_.Path()});
  EXPECT_EQ(tune.exitCode, 0) << tune.err;
  lircd_.Press("KEY_UP");  // from the terminal's tuning: the state file is read at each press
  EXPECT_NE(TunerLine(3).find("99.55 MHz unmuted"), std::string::npos) << client_->Err();
}

// A tuning by a remote of another state (another viewer's) reaches only the host's record: the
// next press goes from there all the same.
TEST_F(Lirc, APressGoesFromWhatTheTunerHasWhoeverTunedIt) {
  StartClient();
  lircd_.Press("KEY_CHANNELUP");
  ASSERT_NE(TunerLine(1).find("88.20 MHz unmuted"), std::string::npos) << client_->Err();
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("): tuned to ") == 1; })) << client_->Err();
  testutil::Command other(FMREMOTE_PATH, {"tune", "104"}, dir_.Path());
  other.env = {{"XDG_STATE_HOME", (dir_.Path() / "other-state").string()}};
  Finished tune = testutil::Run(other);
  ASSERT_EQ(tune.exitCode, 0) << tune.err;
  ASSERT_NE(TunerLine(2).find("104.00 MHz unmuted"), std::string::npos);
  lircd_.Press("KEY_UP");
  EXPECT_NE(TunerLine(3).find("104.05 MHz unmuted"), std::string::npos) << client_->Err();
}

// Beside a host that publishes its tuner's state, and says it only a while after each tuning
// (the stand-in, which can refuse): the log says what the tuner did, not what was sent.
using LircOnTheTunersWord = LircClient;

// The tunings the stand-in was sent, in MHz, beside the hellos.
std::vector<double> TuningsOf(const TunerHost& host) {
  std::vector<double> mhz;
  for (const TakenRecord& record : host.Records())
    if (record.command != lumitune::kHello) mhz.push_back(record.freqMHz);
  return mhz;
}

// The state file names 88.20, where this remote last tuned; the tuner was moved to 99.00 from
// elsewhere before the client ever linked: its first press goes from 99.00.
TEST_F(LircOnTheTunersWord, TheFirstPressGoesFromTheTunersOwnFrequency) {
  home_.WriteState(fmremote::StateText({8820, false}));
  TunerHost host({.startHundredths = 9900, .publishDelay = 200ms});
  ASSERT_TRUE(host.WaitServing(5s));
  StartClient();
  lircd_.Press("KEY_UP");
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("up (KEY_UP): ") == 1; })) << client_->Err();
  EXPECT_EQ(TuningsOf(host), std::vector<double>{99.05});
  EXPECT_EQ(Said("up (KEY_UP): tuned to 99.05 MHz unmuted\n"), 1u) << client_->Err();
  EXPECT_EQ(home_.State(), fmremote::StateText({9905, false}));
}

// A refusal is logged with the radio's range and where the tuner stays, the state file keeps
// what the tuner has, and the next press goes from there.
TEST_F(LircOnTheTunersWord, ARefusalIsLoggedWithTheRangeAndTheNextPressGoesFromTheTuner) {
  home_.WriteState(fmremote::StateText({9905, false}));
  TunerHost host({.minMHz = 60.0, .maxMHz = 100.0, .startHundredths = 9905,
                  .publishDelay = 200ms});
  ASSERT_TRUE(host.WaitServing(5s));
  StartClient();
  lircd_.Press("KEY_CHANNELUP");  // the next station, 101.70: beyond the radio's range
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("next (KEY_CHANNELUP): ") == 1; }))
      << client_->Err();
  EXPECT_EQ(Said("next (KEY_CHANNELUP): the radio refused the tuning: 101.70 MHz is outside the "
                 "radio's range, 60.000 to 100.000 MHz; it stays at 99.05 MHz unmuted\n"),
            1u)
      << client_->Err();
  EXPECT_EQ(Said("tuned to 101.70"), 0u) << client_->Err();
  EXPECT_EQ(home_.State(), fmremote::StateText({9905, false}));
  lircd_.Press("KEY_UP");
  ASSERT_TRUE(testutil::WaitFor([&] { return Said("up (KEY_UP): ") == 1; })) << client_->Err();
  EXPECT_EQ(TuningsOf(host), (std::vector<double>{101.70, 99.10}));
  EXPECT_EQ(Said("up (KEY_UP): tuned to 99.10 MHz unmuted\n"), 1u) << client_->Err();
}

}  // namespace
}  // namespace fmremote_test
