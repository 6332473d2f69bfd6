// follow_bench: how soon the remotes that follow the tuner show a tuning that another remote
// made: the interactive radio (target: within 100 ms) and the MPRIS service (PlaybackStatus and
// Metadata within 1 s, a killed host Stopped within 1 s). Each is timed from the moment the
// host's record says the tuning, as the bench's own reader (inotify on the pipe directory)
// sees it in the same round: the floor that any follower of the record has. The real
// vidora-host with fmbridge on the simulated card; the tunings are `fmremote tune` commands.
//
// Usage: follow_bench [--rounds N]
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "child_exit.h"
#include "file_bytes.h"
#include "flags.h"
#include "mpris_signals.h"
#include "quiet_spawn.h"
#include "radio_screen.h"
#include "scratch_dir.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The host's record, read whenever the pipe directory changes.
class RecordReader {
 public:
  RecordReader(const fs::path& dir, pid_t host)
      : path_(dir / ("BROOKTREE.tuner." + std::to_string(host))),
        fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watching_ = ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
  }
  ~RecordReader() { ::close(fd_); }
  bool Watching() const { return watching_; }
  int Fd() const { return fd_; }
  // Whether the record now holds both lines (events read first, so that Fd quietens).
  bool Says(const std::string& line1, const std::string& line2) {
    char events[4096];
    while (::read(fd_, events, sizeof events) > 0) {
    }
    const std::string record = "\n" + testutil::ReadFile(path_);
    return record.find("\n" + line1 + "\n") != std::string::npos &&
           record.find("\n" + line2 + "\n") != std::string::npos;
  }

 private:
  fs::path path_;
  int fd_;
  bool watching_ = false;
};

struct Tuned {
  int hundredths;
  bool muted;
  std::string Mhz() const { return bench::Format("%.2f", hundredths / 100.0); }
};

// A follower under time: its descriptor, and whether what it has now shows the tuning.
struct Follower {
  int fd;
  short events;
  std::function<bool()> shows;  // reads what came first
};

struct Round {
  double recordMs = -1, shownMs = -1;  // from the tuning's send
};

// One tuning by another remote: when the record said it, and when the follower showed it.
bool TimeRound(RecordReader& record, const Follower& follower, const Tuned& tuning, Round* round) {
  const std::string freq = "frequency " + tuning.Mhz() + "0", muted = tuning.muted ? "muted 1" : "muted 0";
  std::vector<std::string> args = {FMREMOTE_PATH, "tune", tuning.Mhz()};
  if (tuning.muted) args.push_back("--muted");
  const Clock::time_point sent = Clock::now();
  const pid_t tune = bench::SpawnQuiet(args);
  if (tune == 0) return false;
  const Clock::time_point until = sent + 10s;
  while ((round->recordMs < 0 || round->shownMs < 0) && Clock::now() < until) {
    const Clock::time_point now = Clock::now();
    if (round->recordMs < 0 && record.Says(freq, muted)) round->recordMs = MsBetween(sent, now);
    if (round->shownMs < 0 && follower.shows()) round->shownMs = MsBetween(sent, now);
    pollfd fds[2] = {{record.Fd(), POLLIN, 0}, {follower.fd, follower.events, 0}};
    if (round->recordMs < 0 || round->shownMs < 0) ::poll(fds, 2, 100);
  }
  const std::optional<int> exit = bench::AwaitExit(tune, "fmremote tune", 10s);
  return round->recordMs >= 0 && round->shownMs >= 0 && exit && *exit == 0;
}

// Each round another frequency (from `from`, 0.55 MHz apart), muted every other one.
std::vector<Tuned> Tunings(int from, int rounds) {
  std::vector<Tuned> tunings;
  for (int i = 0; i < rounds; ++i) tunings.push_back({from + 55 * i, i % 2 == 1});
  return tunings;
}

// The rounds with one follower: the lags after the record, and the floor (send to record).
bool TimeRounds(RecordReader& record, const Follower& follower,
                const std::vector<Tuned>& tunings, const std::function<void(const Tuned&)>& expect,
                std::vector<double>* lags, std::vector<double>* floor) {
  for (const Tuned& tuning : tunings) {
    expect(tuning);
    Round round;
    if (!TimeRound(record, follower, tuning, &round)) {
      std::fprintf(stderr, "follow_bench: %s MHz was not shown within 10 s\n", tuning.Mhz().c_str());
      return false;
    }
    lags->push_back(round.shownMs - round.recordMs);
    floor->push_back(round.recordMs);
    std::this_thread::sleep_for(50ms);  // past the publisher's spell: each round on its own
  }
  return true;
}

std::string Spread(const std::vector<double>& ms) {
  return bench::Format("%.1f", bench::Quantile(ms, 0.5)) + " / " +
         bench::Format("%.1f", bench::Quantile(ms, 0.95)) + " / " +
         bench::Format("%.1f ms", bench::Quantile(ms, 1.0));
}

// The interactive radio on a terminal: a tuning is shown once "88.55 MHz  muted" is drawn.
bool RadioRounds(RecordReader& record, int rounds, std::vector<double>* lags,
                 std::vector<double>* floor) {
  bench::RadioScreen radio(FMREMOTE_PATH);
  if (!radio.Started()) return false;
  std::string wanted;
  auto shows = [&] {
    radio.Drain();
    return radio.Shown().find(wanted) != std::string::npos;
  };
  wanted = "87.50 MHz";  // the tuning before the rounds: the radio is up
  if (!testutil::WaitFor(shows, 10s)) {
    std::fprintf(stderr, "follow_bench: the interactive radio did not show 87.50 MHz\n");
    return false;
  }
  auto expect = [&](const Tuned& tuning) {
    radio.Drain();
    radio.Forget();
    wanted = tuning.Mhz() + " MHz  " + (tuning.muted ? "muted" : "unmuted");
  };
  // One round first: the radio's own first look at the module holds the pipe for up to a
  // second, which would be the tuning's wait, not the radio's lag.
  const Follower follower{radio.Fd(), POLLIN, shows};
  std::vector<double> warmLags, warmFloor;
  return TimeRounds(record, follower, {{10000, false}}, expect, &warmLags, &warmFloor) &&
         TimeRounds(record, follower, Tunings(8800, rounds), expect, lags, floor);
}

// A bus of the bench's own, in the scratch directory (no service directory: nothing activated).
pid_t StartBus(const fs::path& dir, std::string* address) {
  const fs::path config = dir / "bus.conf", socket = dir / "bus";
  testutil::WriteFile(config, "<busconfig><type>session</type><listen>unix:path=" +
                                  socket.string() +
                                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n");
  const pid_t bus = bench::SpawnQuiet({"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork"});
  *address = "unix:path=" + socket.string();
  if (bus == 0 || !testutil::WaitFor([&] { return fs::exists(socket); }, 10s)) return 0;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  return bus;
}

void End(pid_t pid, const char* name) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  bench::AwaitExit(pid, name, 10s);
}

struct MprisFigures {
  std::vector<double> lags, floor;
  double stoppedMs = -1;  // from the host's kill
};

// The MPRIS service: a tuning is shown once a signal has said its PlaybackStatus and a title
// with its frequency; then the host is killed, and timed until Stopped is signalled.
bool MprisRounds(RecordReader& record, pid_t host, int rounds, MprisFigures* figures) {
  bench::MprisSignals signals(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  const pid_t mpris = signals.Connected() ? bench::SpawnQuiet({FMREMOTE_PATH, "mpris"}) : 0;
  bool ok = mpris != 0 && testutil::WaitFor([&] { return signals.PlayerThere(); }, 10s);
  std::string status, mhz;
  auto shows = [&] {
    signals.Process();
    return signals.Status() == status && signals.Title().find(mhz) != std::string::npos;
  };
  auto expect = [&](const Tuned& tuning) {
    status = tuning.muted ? "Paused" : "Playing";
    mhz = tuning.Mhz();
  };
  const Follower follower{signals.Fd(), signals.Events(), shows};
  std::vector<double> warmLags, warmFloor;  // one round first: the service has found its host
  ok = ok && TimeRounds(record, follower, {{10000, false}}, expect, &warmLags, &warmFloor) &&
       TimeRounds(record, follower, Tunings(8820, rounds), expect, &figures->lags,
                  &figures->floor);
  status = "Stopped";
  const Clock::time_point killed = Clock::now();
  if (ok && ::kill(host, SIGKILL) == 0) {
    for (; Clock::now() < killed + 10s && signals.Status() != status;) {
      pollfd fd{signals.Fd(), signals.Events(), 0};
      ::poll(&fd, 1, 100);
      signals.Process();
    }
    if (signals.Status() == status) figures->stoppedMs = MsBetween(killed, Clock::now());
  }
  End(mpris, "fmremote mpris");
  return ok && figures->stoppedMs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  if (!bench::ForEachFlag(argc, argv, [&](std::string_view name, const char* value) {
        if (name != "--rounds") return false;
        rounds = std::atoi(value);
        return rounds > 0;
      })) {
    std::fprintf(stderr, "usage: follow_bench [--rounds N]\n");
    return 2;
  }
  bench::RowPrinter rows;
  testutil::TempPipeCwd scratch("follow-bench");
  const pid_t host = bench::SpawnQuiet({HOST_PATH, "--plugin", FMBRIDGE_PATH, "--keys", "x"});
  const fs::path pipes = scratch.PipeDir();
  bool ok = host != 0 && testutil::WaitFor([&] { return fs::exists(pipes / "BROOKTREE"); }, 10s);
  RecordReader record(pipes, host);  // once the host has made the directory
  ok = ok && record.Watching();
  const pid_t first = ok ? bench::SpawnQuiet({FMREMOTE_PATH, "tune", "87.5"}) : 0;
  ok = first != 0 && bench::AwaitExit(first, "fmremote tune", 10s) == 0 &&
       testutil::WaitFor([&] { return record.Says("frequency 87.500", "muted 0"); }, 10s);
  std::vector<double> radioLags, radioFloor;
  ok = ok && RadioRounds(record, rounds, &radioLags, &radioFloor);
  std::string address;
  const pid_t bus = ok ? StartBus(scratch.Path(), &address) : 0;
  MprisFigures mpris;
  ok = ok && bus != 0 && MprisRounds(record, host, rounds, &mpris);
  End(host, "vidora-host");
  End(bus, "dbus-daemon");
  if (!ok) {
    std::fprintf(stderr, "follow_bench: a follower did not show the tunings; no rows\n");
    return 1;
  }
  const std::string spread = " after the record, p50 / p95 / max (" + std::to_string(rounds) + " tunings)";
  radioFloor.insert(radioFloor.end(), mpris.floor.begin(), mpris.floor.end());
  rows.Row("another remote's tuning, sent to the host's record read by the bench (the floor): "
           "p50 / p95 / max",
           Spread(radioFloor), "the floor");
  rows.Row("interactive radio shows another remote's tuning:" + spread, Spread(radioLags),
           "<= 100 ms", bench::Quantile(radioLags, 1.0) <= 100);
  rows.Row("MPRIS PlaybackStatus and Metadata signal another remote's tuning:" + spread,
           Spread(mpris.lags), "<= 1000 ms", bench::Quantile(mpris.lags, 1.0) <= 1000);
  rows.Row("MPRIS: a killed host is Stopped, after the kill", bench::Format("%.1f ms", mpris.stoppedMs),
           "<= 1000 ms", mpris.stoppedMs <= 1000);
  return 0;
}
