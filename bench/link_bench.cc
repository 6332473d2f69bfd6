// link_bench.cc - the link's figures, on the real module loaded through its contract, each beside
// a floor measured in the same run.
//
//   floors      a raw Unix-socket one-way hop between two threads, each woken from sleep (the
//               floor under a packet's latency, which is one-way too), and the round trip
//   latency     from a packet's write into the pipe to the tuner's divider write, over packets
//               sent at random moments, with the module serving the pipe and joined to ours
//   fmremote    `fmremote tune` as a whole command, process start to exit, the module idle and
//               serving: one at a time, and ten back to back
//   idle cost   the link thread's CPU over a quiet window with a remote attached, beside plain C
//               threads that make the same calls a cycle (recv, send, a write to a file) and
//               then wait a second: one on a condition variable, one in a bare nanosleep, and
//               (shown, not a target) one in a poll of two descriptors, as the link waits
//   flood       a remote that writes records as fast as the pipe takes them for a while and
//               never reads: every whole record tuned once and in order, the hotkey pressed
//               meanwhile, and the link thread's CPU per record beside a press's own; records
//               tuned a second beside plain C doing the same file work per record
//
// Usage: link_bench [--packets N] [--idle-seconds S] [--flood-seconds S] [--runs N] [--seed N]
//                   [--module PATH] [--fmremote PATH]
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "flags.h"
#include "child_exit.h"
#include "link_session.h"
#include "lumitune.h"
#include "pipe_place.h"
#include "pll_tuner.h"
#include "scratch_dir.h"
#include "thread_cpu.h"
#include "timed_module.h"
#include "tuner_publisher.h"

extern char** environ;

namespace {

using bench::Clock;
using bench::Format;
using namespace std::chrono_literals;

struct Flags {
  int packets = 200;
  double idleSeconds = 60.0;
  double floodSeconds = 10.0;
  int runs = 20;
  unsigned seed = std::random_device{}();
  std::string module = FMBRIDGE_PATH;
  std::string fmremote = FMREMOTE_PATH;
};

bool ParseFlags(int argc, char** argv, Flags* flags) {
  bool known = bench::ForEachFlag(argc, argv, [flags](std::string_view arg, const char* value) {
    if (arg == "--packets") flags->packets = std::atoi(value);
    else if (arg == "--idle-seconds") flags->idleSeconds = std::atof(value);
    else if (arg == "--flood-seconds") flags->floodSeconds = std::atof(value);
    else if (arg == "--runs") flags->runs = std::atoi(value);
    else if (arg == "--seed") flags->seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (arg == "--module") flags->module = value;
    else if (arg == "--fmremote") flags->fmremote = value;
    else return false;
    return true;
  });
  return known && flags->packets > 0 && flags->idleSeconds > 0 && flags->floodSeconds > 0 &&
         flags->runs > 0;
}

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }
std::string Ms(double seconds) { return Format("%.3f ms", seconds * 1000.0); }

// Frequencies halfway between two 50 kHz steps, so that each one's divider is plain: 60.025 MHz
// is divider 1414, and each step up adds one, up to 899.975 MHz. The hotkey's 900 MHz is beyond.
constexpr int kFirstDivider = 1414;
constexpr int kSteps = 16800;
constexpr int kHotkeyDivider = 18214;
double StepMHz(int step) { return (6002.5 + 5.0 * (step % kSteps)) / 100.0; }

// ---- the floors: a raw one-way hop and a raw round trip ----

// Both from the same records: a hop is from the send to the moment the other thread, woken from
// its poll, has read the record (as a packet's latency ends at the link thread's tuner write);
// a trip also takes the echo back.
struct SocketFloors {
  std::vector<double> hops;
  std::vector<double> trips;
};

SocketFloors MeasureSocketFloors(int count, std::mt19937& random) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  std::atomic<Clock::rep> arrived{0};  // when the echo thread read the latest record
  std::thread echo([fd = pair[1], &arrived] {
    char buffer[64];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      arrived.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
      if (::send(fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  });
  std::uniform_int_distribution<int> pause(1, 20);
  SocketFloors floors;
  char record[9] = {};
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));  // both asleep
    Clock::time_point start = Clock::now();
    if (::send(pair[0], record, sizeof record, MSG_NOSIGNAL) != sizeof record) break;
    size_t got = 0;
    while (got < sizeof record) {
      pollfd p{pair[0], POLLIN, 0};
      ::poll(&p, 1, -1);
      ssize_t n = ::recv(pair[0], record, sizeof record - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    floors.trips.push_back(Seconds(Clock::now() - start));
    Clock::time_point read(Clock::duration(arrived.load(std::memory_order_acquire)));
    floors.hops.push_back(Seconds(read - start));
  }
  ::shutdown(pair[0], SHUT_RDWR);
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
  return floors;
}

// ---- packet to tuner ----

// Lets time pass while keeping the remote's side of the pipe (and the references') drained.
void IdleFor(fmremote::LinkSession& remote, Clock::duration span,
             const std::vector<bench::ReferenceCycler*>& references = {}) {
  Clock::time_point end = Clock::now() + span;
  while (Clock::now() < end) {
    if (remote.Linked()) remote.Receive();
    for (bench::ReferenceCycler* reference : references) reference->Drain();
    std::this_thread::sleep_until(std::min(end, Clock::now() + 10ms));
  }
}

std::vector<double> MeasureLatency(bench::TimedModule& module, fmremote::LinkSession& remote,
                                   int packets, std::mt19937& random, int* lost) {
  std::uniform_int_distribution<int> pause(1, 50);
  std::vector<double> latencies;
  module.TakeDividers();
  for (int i = 0; i < packets; ++i) {
    IdleFor(remote, std::chrono::milliseconds(pause(random)));
    int step = 3000 + (i * 37) % 400;  // never twice in a row
    if (!fmremote::SendBy(remote, lumitune::kTune, StepMHz(step), Clock::now() + 2s)) {
      std::fprintf(stderr, "link_bench: the link broke at packet %d\n", i);
      *lost += packets - i;
      break;
    }
    Clock::time_point written = Clock::now();
    std::optional<Clock::time_point> tuned =
        module.AwaitDivider(kFirstDivider + step, written + 3s);
    if (!tuned) {
      ++*lost;
      continue;
    }
    latencies.push_back(Seconds(*tuned - written));
  }
  return latencies;
}

void LatencyRows(bench::RowPrinter& rows, const std::string& role,
                 const std::vector<double>& latencies, int packets, int lost, double hopP50) {
  rows.Row("link, " + role + ": packets tuned / sent",
           std::to_string(latencies.size()) + " / " + std::to_string(packets), "all",
           lost == 0 && static_cast<int>(latencies.size()) == packets);
  double p50 = bench::Quantile(latencies, 0.50), p99 = bench::Quantile(latencies, 0.99);
  rows.Row("link, " + role + ": packet to tuner, p50", Ms(p50), "<= 2 ms", !latencies.empty() && p50 <= 0.002);
  rows.Row("link, " + role + ": packet to tuner, p99", Ms(p99), "<= 10 ms", !latencies.empty() && p99 <= 0.010);
  rows.Row("link, " + role + ": packet to tuner, max", Ms(bench::Quantile(latencies, 1.0)), "(shown)");
  rows.Row("link, " + role + ": packet to tuner / one-way hop, p50", Format("%.2f", p50 / hopP50),
           "(shown)");
}

// ---- fmremote as a whole command ----

// Start to exit of `fmremote tune MHZ`; negative when it failed.
double TimeFmremote(const std::string& path, double mhz) {
  std::string freq = Format("%.3f", mhz);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("tune"), freq.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Clock::time_point start = Clock::now();
  pid_t child = 0;
  int rc = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1.0;
  const std::optional<int> status = bench::AwaitExit(child, "fmremote tune", std::chrono::seconds(30));
  double took = Seconds(Clock::now() - start);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? took : -1.0;
}

struct CommandFigures {
  std::vector<double> single;
  double tenTotal = -1.0;
  int failed = 0;
  int untuned = 0;
};

CommandFigures MeasureCommands(bench::TimedModule& module, const Flags& flags) {
  CommandFigures figures;
  module.TakeDividers();
  int step = 5000;
  std::vector<int> expected;
  for (int i = 0; i < flags.runs; ++i, ++step) {
    double took = TimeFmremote(flags.fmremote, StepMHz(step));
    if (took < 0) ++figures.failed;
    else figures.single.push_back(took);
    expected.push_back(kFirstDivider + step);
  }
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 10; ++i, ++step) {
    if (TimeFmremote(flags.fmremote, StepMHz(step)) < 0) ++figures.failed;
    expected.push_back(kFirstDivider + step);
  }
  figures.tenTotal = Seconds(Clock::now() - start);
  // Each command returned once the module had taken its record: its tuning follows at once.
  std::this_thread::sleep_for(50ms);
  std::vector<bench::DividerWrite> written = module.TakeDividers();
  size_t at = 0;
  for (int divider : expected) {
    while (at < written.size() && written[at].divider != divider) ++at;
    if (at == written.size()) ++figures.untuned;
  }
  return figures;
}

// ---- idle cost ----

struct IdleFigures {
  double link = -1, conditionVariable = -1, nanosleep = -1, poll = -1;  // CPU seconds per hour
};

IdleFigures MeasureIdle(const bench::TimedModule& module, fmremote::LinkSession& remote,
                        double seconds, const std::filesystem::path& scratch) {
  bench::ReferenceCycler cv(bench::CycleWait::ConditionVariable, (scratch / "cv.log").string());
  bench::ReferenceCycler sleeper(bench::CycleWait::Nanosleep, (scratch / "sleep.log").string());
  bench::ReferenceCycler poller(bench::CycleWait::Poll, (scratch / "poll.log").string());
  IdleFor(remote, 1500ms, {&cv, &sleeper, &poller});  // all settled in their cycles
  pid_t link = module.LinkThread().value_or(0);
  auto cpu = [&] {
    return std::array<double, 4>{link != 0 ? bench::ThreadCpuSeconds(link) : -1.0,
                                 bench::ThreadCpuSeconds(cv.tid()),
                                 bench::ThreadCpuSeconds(sleeper.tid()),
                                 bench::ThreadCpuSeconds(poller.tid())};
  };
  std::array<double, 4> before = cpu();
  Clock::time_point start = Clock::now();
  IdleFor(remote, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
          {&cv, &sleeper, &poller});
  std::array<double, 4> after = cpu();
  double hours = Seconds(Clock::now() - start) / 3600.0;
  auto perHour = [&](int i) {
    return before[i] < 0 || after[i] < 0 ? -1.0 : (after[i] - before[i]) / hours;
  };
  return {perHour(0), perHour(1), perHour(2), perHour(3)};
}

// ---- flood ----

struct FloodFigures {
  uint64_t written = 0, tuned = 0;
  double tunedPerSecond = -1;  // from the first record sent to the last record tuned
  bool inOrder = true;
  std::vector<double> presses;  // each hotkey press, call to return
  int pressesTuned = 0;
  double linkCpuPerRecord = -1, pressCpu = -1, linkCpuShare = -1;
};

int ConnectRaw(const std::string& path) {
  for (Clock::time_point until = Clock::now() + 5s; Clock::now() < until;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

double ThreadCpuNow() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

FloodFigures MeasureFlood(bench::TimedModule& module, double seconds) {
  FloodFigures figures;
  std::ofstream("freq") << "900\n";
  std::string path;
  if (PipeSocketPath(lumitune::kPipeName, &path) != NO_ERROR) return figures;
  int fd = ConnectRaw(path);
  if (fd < 0) return figures;
  module.TakeDividers();
  // A chunk of records, refilled with the next sequence numbers as it goes out.
  std::vector<unsigned char> chunk;
  uint64_t next = 0;
  auto refill = [&] {
    chunk.clear();
    for (int i = 0; i < 4096; ++i) {
      lumitune::RecordBytes record = lumitune::EncodeRecord(lumitune::kTune, StepMHz(static_cast<int>(next++ % kSteps)));
      chunk.insert(chunk.end(), record.begin(), record.end());
    }
  };
  refill();
  size_t offset = 0;
  uint64_t bytes = 0;
  pid_t link = module.LinkThread().value_or(0);
  double linkBefore = link != 0 ? bench::ThreadCpuSeconds(link) : -1.0;
  double pressCpu = 0;
  Clock::time_point start = Clock::now(), end = start + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
  Clock::time_point nextPress = start;
  while (Clock::now() < end || bytes % 9 != 0) {
    ssize_t n = ::send(fd, chunk.data() + offset, chunk.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      offset += static_cast<size_t>(n);
      bytes += static_cast<uint64_t>(n);
      if (offset == chunk.size()) {
        refill();
        offset = 0;
      }
      if (Clock::now() >= end && bytes % 9 != 0) continue;  // finish the record under way
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    }
    if (Clock::now() >= nextPress) {
      double cpuStart = ThreadCpuNow();
      Clock::time_point pressStart = Clock::now();
      module.Press('F');
      figures.presses.push_back(Seconds(Clock::now() - pressStart));
      pressCpu += ThreadCpuNow() - cpuStart;
      nextPress = Clock::now() + 20ms;
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1);
  }
  figures.written = bytes / 9;
  // Done once the module has read everything (the kernel's count of our unread bytes is 0).
  for (Clock::time_point until = Clock::now() + 30s; Clock::now() < until;) {
    int unread = 0;
    if (::ioctl(fd, SIOCOUTQ, &unread) != 0 || unread == 0) break;
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(100ms);  // the last read's records are tuned
  double wall = Seconds(Clock::now() - start);
  double linkCpu = link != 0 ? bench::ThreadCpuSeconds(link) - linkBefore : -1.0;
  ::close(fd);

  uint64_t expected = 0;
  Clock::time_point lastTuned = start;
  for (const bench::DividerWrite& write : module.TakeDividers()) {
    if (write.divider == kHotkeyDivider) {
      ++figures.pressesTuned;
      continue;
    }
    if (write.divider != kFirstDivider + static_cast<int>(expected % kSteps)) figures.inOrder = false;
    ++expected;
    lastTuned = write.at;
  }
  figures.tuned = expected;
  if (lastTuned > start) figures.tunedPerSecond = static_cast<double>(expected) / Seconds(lastTuned - start);
  if (figures.tuned > 0 && linkCpu >= 0) figures.linkCpuPerRecord = linkCpu / static_cast<double>(figures.tuned);
  if (!figures.presses.empty()) figures.pressCpu = pressCpu / static_cast<double>(figures.presses.size());
  figures.linkCpuShare = linkCpu / wall;
  return figures;
}

// ---- the flood with the tuner's record published ----

vhost::TunerPublisher* publishing = nullptr;  // the divider hook's publisher

// What the host's simulated card does after each divider write: tell the publisher.
void PublishDivider(int divider) {
  vhost::TunerState state;
  state.khz = vhost::PllTuner::DividerHz(static_cast<uint16_t>(divider)) / 1000;
  state.muted = false;
  state.device = "card";
  publishing->Tuned(std::move(state));
}

// The same flood with the host's publisher behind the bus, its loop on a thread of its own as
// the host's main thread, writing the record beside the pipe. `writes`: the records written.
FloodFigures MeasurePublishedFlood(bench::TimedModule& module, double seconds, uint64_t* writes) {
  std::string error;
  vhost::TunerPublisher publisher(vhost::TunerRecord::ForPipe(lumitune::kPipeName, error));
  vhost::EventLoop loop;
  publisher.Attach(loop);
  std::atomic<uint64_t> written{0};
  publisher.Observe([&](const vhost::TunerState&) { ++written; });
  std::atomic<bool> done{false};
  std::thread main([&] {
    while (!done) {
      loop.StopAt(Clock::now() + 50ms);
      loop.Run();
    }
  });
  publishing = &publisher;
  bench::TimedModule::OnDivider(PublishDivider);
  FloodFigures figures = MeasureFlood(module, seconds);
  bench::TimedModule::OnDivider(nullptr);
  done = true;
  main.join();
  *writes = written;
  return figures;
}

// The floor under a flood: plain C doing, per record, the file work a tuning's lines and its
// tuner type ask for, as a tuning that opens its log each time does it: open the log to append,
// write the record's two lines, close it, look up "alps", and write the tuner's line (to
// /dev/null, where the bench sends the module's standard output). Records a second.
double FloodReference(double seconds) {
  int tuner = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (tuner < 0) return -1;
  uint64_t records = 0;
  Clock::time_point start = Clock::now(), end = start + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
  Clock::time_point now = start;
  for (; now < end; now = Clock::now()) {
    for (int i = 0; i < 256; ++i, ++records) {  // the clock read once a batch
      double mhz = StepMHz(static_cast<int>(records % kSteps));
      char lines[64];
      int n = std::snprintf(lines, sizeof lines, "unmute\r\nNew frequency: %.2f\r\n", mhz);
      int log = ::open("reference.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (log >= 0) {
        [[maybe_unused]] ssize_t w = ::write(log, lines, static_cast<size_t>(n));
        ::close(log);
      }
      struct stat alps {};
      bool second = ::stat("alps", &alps) == 0 && !S_ISDIR(alps.st_mode);
      char line[64];
      n = std::snprintf(line, sizeof line, "tuner: %s %.2f MHz\n", second ? "alps" : "plain", mhz);
      [[maybe_unused]] ssize_t w = ::write(tuner, line, static_cast<size_t>(n));
    }
  }
  ::close(tuner);
  std::filesystem::remove("reference.log");
  return static_cast<double>(records) / Seconds(now - start);
}

// ---- the run ----

bool AwaitPresence(fmremote::LinkSession& remote, int count) {
  return fmremote::ReceiveUntil(remote, Clock::now() + 5s,
                                [count](fmremote::LinkSession& s) { return s.PresenceSeen() >= count; });
}

// Packet to tuner in one of the module's roles: its rows, a target missed counted in *unmet.
// True when a packet was lost, which breaks the run.
bool LatencyRun(const char* role, bench::TimedModule& module, fmremote::LinkSession& remote,
                const Flags& flags, std::mt19937& random, double hopP50, bench::RowPrinter& rows,
                int* unmet) {
  int lost = 0;
  std::vector<double> latency = MeasureLatency(module, remote, flags.packets, random, &lost);
  LatencyRows(rows, role, latency, flags.packets, lost, hopP50);
  *unmet += bench::Quantile(latency, 0.5) > 0.002 || bench::Quantile(latency, 0.99) > 0.010;
  return lost > 0;
}

int Run(const Flags& flags, bench::RowPrinter& rows) {
  testutil::TempPipeCwd scratch("link-bench");
  std::mt19937 random(flags.seed);
  // A target missed is a figure in the table; a measurement that went wrong (a packet lost, a
  // command failed, a record not tuned) fails the run.
  int unmet = 0;
  bool broken = false;
  auto check = [&](bool met) {
    if (!met) ++unmet;
    return met;
  };

  // The floor under a packet's latency is a one-way hop; the round trip is shown beside it.
  SocketFloors floors = MeasureSocketFloors(flags.packets, random);
  const double hopP50 = bench::Quantile(floors.hops, 0.5);
  rows.Row("raw Unix-socket one-way hop, p50", Ms(hopP50), "the floor");
  rows.Row("raw Unix-socket one-way hop, p99", Ms(bench::Quantile(floors.hops, 0.99)), "the floor");
  rows.Row("raw Unix-socket round trip, p50", Ms(bench::Quantile(floors.trips, 0.5)), "(shown)");

  {
    bench::TimedModule module(flags.module);
    if (!module.error().empty()) {
      std::fprintf(stderr, "link_bench: %s\n", module.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(1200ms);  // the module's first cycle: it creates the pipe

    CommandFigures commands = MeasureCommands(module, flags);
    double p50 = bench::Quantile(commands.single, 0.5);
    rows.Row("fmremote tune, whole command, p50", Ms(p50), "<= 50 ms",
             check(!commands.single.empty() && p50 <= 0.050));
    rows.Row("fmremote tune, whole command, max", Ms(bench::Quantile(commands.single, 1.0)), "(shown)");
    rows.Row("fmremote tune, ten back to back", Format("%.3f s", commands.tenTotal), "<= 0.5 s",
             check(commands.tenTotal >= 0 && commands.tenTotal <= 0.5));
    rows.Row("fmremote tune: failed / untuned", std::to_string(commands.failed) + " / " +
             std::to_string(commands.untuned), "0 / 0",
             check(commands.failed == 0 && commands.untuned == 0));
    broken |= commands.failed > 0 || commands.untuned > 0;

    fmremote::LinkSession remote;
    if (fmremote::AttachBy(remote, Clock::now() + 5s) != fmremote::AttachState::Linked ||
        remote.role() != fmremote::Role::Client || !AwaitPresence(remote, 1)) {
      std::fprintf(stderr, "link_bench: could not join the module's pipe\n");
      return 1;
    }
    broken |= LatencyRun("module serving", module, remote, flags, random, hopP50, rows, &unmet);

    IdleFigures idle = MeasureIdle(module, remote, flags.idleSeconds, scratch.Path());
    std::string window = Format("%.0f s window", flags.idleSeconds);
    rows.Row("link thread idle, remote attached", Format("%.4f CPU-s/h", idle.link), window);
    rows.Row("reference: recv+send+write, condition-variable wait", Format("%.4f CPU-s/h", idle.conditionVariable), window);
    rows.Row("reference: recv+send+write, bare nanosleep", Format("%.4f CPU-s/h", idle.nanosleep), window);
    rows.Row("reference: recv+send+write, poll of two descriptors", Format("%.4f CPU-s/h", idle.poll), window);
    double toCv = idle.link / idle.conditionVariable, toSleep = idle.link / idle.nanosleep;
    rows.Row("idle link thread / condition-variable reference", Format("%.2f", toCv), "<= 1.2",
             check(idle.link >= 0 && toCv <= 1.2));
    rows.Row("idle link thread / nanosleep reference", Format("%.2f", toSleep), "<= 1.2",
             check(idle.link >= 0 && toSleep <= 1.2));
    rows.Row("idle link thread / poll reference", Format("%.2f", idle.link / idle.poll), "(shown)");

    remote.Detach();  // the flood's remote takes the pipe next
    FloodFigures flood = MeasureFlood(module, flags.floodSeconds);
    std::string floodName = Format("flood %.0f s", flags.floodSeconds);
    rows.Row(floodName + ": records tuned / written, in order",
             std::to_string(flood.tuned) + " / " + std::to_string(flood.written) +
                 (flood.inOrder ? ", in order" : ", OUT OF ORDER"),
             "all, once, in order",
             check(flood.written > 0 && flood.tuned == flood.written && flood.inOrder));
    broken |= flood.written == 0 || flood.tuned != flood.written || !flood.inOrder;
    double reference = FloodReference(flags.floodSeconds);
    double toReference = flood.tunedPerSecond / reference;
    rows.Row(floodName + ": records tuned a second", Format("%.0f", flood.tunedPerSecond), "(shown)");
    rows.Row("reference: C loop, open+append+close the log, look up alps, tuner line",
             Format("%.0f records/s", reference), "the floor");
    rows.Row(floodName + ": records tuned a second / C reference", Format("%.2f", toReference),
             ">= 0.9", check(flood.tunedPerSecond > 0 && reference > 0 && toReference >= 0.9));
    uint64_t writes = 0;
    FloodFigures published = MeasurePublishedFlood(module, flags.floodSeconds, &writes);
    broken |= published.written == 0 || published.tuned != published.written || !published.inOrder;
    const double toPlain = published.tunedPerSecond / flood.tunedPerSecond;
    rows.Row(floodName + ", the tuner's record published: records tuned a second",
             Format("%.0f", published.tunedPerSecond), "(shown)");
    rows.Row(floodName + ": records tuned a second, published / not (same run)",
             Format("%.2f", toPlain), ">= 0.9",
             check(published.tunedPerSecond > 0 && flood.tunedPerSecond > 0 && toPlain >= 0.9));
    const double writesPerSecond = static_cast<double>(writes) / flags.floodSeconds;
    rows.Row(floodName + ": the tuner's record written, a second",
             Format("%.1f", writesPerSecond) + " (" + std::to_string(published.tuned) + " tunings)",
             "<= 51 (one per 20 ms)", check(writes > 0 && writesPerSecond <= 51));
    double pressMax = bench::Quantile(flood.presses, 1.0);
    double pressP99 = bench::Quantile(flood.presses, 0.99);
    rows.Row(floodName + ": hotkey press, p50 / p99", Ms(bench::Quantile(flood.presses, 0.5)) +
             " / " + Ms(pressP99), "p99 <= 1 ms", check(!flood.presses.empty() && pressP99 <= 0.001));
    rows.Row(floodName + ": hotkey press, max (" + std::to_string(flood.presses.size()) + " presses)",
             Ms(pressMax), "<= 5 ms, each tuned",
             check(!flood.presses.empty() && pressMax <= 0.005 &&
                   flood.pressesTuned == static_cast<int>(flood.presses.size())));
    double perRecord = flood.linkCpuPerRecord / flood.pressCpu;
    rows.Row(floodName + ": link thread CPU per record / a press's CPU",
             Format("%.2f", perRecord) + Format(" (%.1f us", flood.linkCpuPerRecord * 1e6) +
                 Format(" / %.1f us;", flood.pressCpu * 1e6) +
                 Format(" %.0f%% of a core)", flood.linkCpuShare * 100),
             "<= 1.5", check(flood.linkCpuPerRecord > 0 && perRecord <= 1.5));
  }

  // The module joins a pipe the remote serves.
  fmremote::LinkSession remote(lumitune::kPipeName, Clock::duration::zero());
  if (remote.TryAttach() != fmremote::AttachState::Waiting) {
    std::fprintf(stderr, "link_bench: could not serve the pipe\n");
    return 1;
  }
  bench::TimedModule module(flags.module);
  if (fmremote::AttachBy(remote, Clock::now() + 5s) != fmremote::AttachState::Linked ||
      !AwaitPresence(remote, 3)) {  // its attach, its first cycle and its second: it reads now
    std::fprintf(stderr, "link_bench: the module did not join the pipe\n");
    return 1;
  }
  broken |= LatencyRun("module joined", module, remote, flags, random, hopP50, rows, &unmet);
  if (unmet > 0) std::fprintf(stderr, "link_bench: %d target(s) not met\n", unmet);
  return broken ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (!ParseFlags(argc, argv, &flags)) {
    std::fprintf(stderr,
                 "usage: link_bench [--packets N] [--idle-seconds S] [--flood-seconds S] [--runs N] "
                 "[--seed N] [--module PATH] [--fmremote PATH]\n");
    return 2;
  }
  bench::RowPrinter rows;  // from here on the module's own output cannot reach the table
  return Run(flags, rows);
}
