// link_bench.cc - the link's figures, on the real module loaded through its contract.
//
//   latency    from a packet's write into the pipe to the tuner's divider write, over packets
//              sent at random moments; the module polls once a second, so expect a median
//              near 0.5 s and a maximum near 1 s
//   idle cost  the link thread's own CPU time over a quiet period, per hour: first with no
//              remote attached (the module serves and waits), then with one attached; beside
//              it, a thread that only sleeps a second at a time, the floor on this machine
//
// Usage: link_bench [--packets N] [--idle-seconds S] [--seed N] [--module PATH]
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "link_session.h"
#include "timed_module.h"
#include "lumitune.h"
#include "thread_cpu.h"

namespace {

using bench::Clock;
using namespace std::chrono_literals;

struct Flags {
  int packets = 50;
  double idleSeconds = 5.0;
  unsigned seed = std::random_device{}();
  std::string module = FMBRIDGE_PATH;
};

bool ParseFlags(int argc, char** argv, Flags* flags) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--packets") flags->packets = std::atoi(value);
    else if (arg == "--idle-seconds") flags->idleSeconds = std::atof(value);
    else if (arg == "--seed") flags->seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    else if (arg == "--module") flags->module = value;
    else return false;
  }
  return flags->packets > 0 && flags->idleSeconds > 0;
}

// A scratch directory for the module's logs and the pipe, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "link-bench-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
    ::setenv("VIDORA_PIPE_DIR", (path_ / "pipes").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

// The packets' frequencies lie halfway between two 50 kHz steps, so that each one's divider is
// plain: 87.525 MHz is divider 1964 (0x07AC), and each step up adds one.
constexpr int kFirstDivider = 1964;
double StepMHz(int step) { return (8752.5 + 5.0 * step) / 100.0; }

// Lets time pass while keeping the remote's side of the pipe drained.
void IdleFor(fmremote::LinkSession& remote, Clock::duration span) {
  Clock::time_point end = Clock::now() + span;
  while (Clock::now() < end) {
    if (remote.Linked()) remote.Receive();
    std::this_thread::sleep_until(std::min(end, Clock::now() + 10ms));
  }
}

struct IdleCost {
  std::string link;       // the link thread's CPU seconds per hour, or why there is no figure
  std::string reference;  // the same for the reference sleeper, over the same window
};

std::string PerHour(double before, double after, double elapsed) {
  if (before < 0 || after < 0) return "n/a (the thread ended)";
  return bench::Format("%.3f CPU-s/h", (after - before) * 3600.0 / elapsed);
}

// CPU seconds per hour over a quiet period of `seconds`.
IdleCost MeasureIdle(const bench::TimedModule& module, const bench::ReferenceSleeper& reference,
                     fmremote::LinkSession& remote, double seconds) {
  pid_t link = module.LinkThread().value_or(0);
  double linkBefore = link != 0 ? bench::ThreadCpuSeconds(link) : -1.0;
  double referenceBefore = bench::ThreadCpuSeconds(reference.tid());
  Clock::time_point start = Clock::now();
  IdleFor(remote, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  IdleCost cost;
  cost.link = link != 0 ? PerHour(linkBefore, bench::ThreadCpuSeconds(link), elapsed)
                        : "n/a (no link thread)";
  cost.reference = PerHour(referenceBefore, bench::ThreadCpuSeconds(reference.tid()), elapsed);
  return cost;
}

std::vector<double> MeasureLatency(bench::TimedModule& module, fmremote::LinkSession& remote,
                                   const Flags& flags, int* lost) {
  std::mt19937 random(flags.seed);
  std::uniform_int_distribution<int> pause(0, 999);
  std::vector<double> latencies;
  for (int i = 0; i < flags.packets; ++i) {
    IdleFor(remote, std::chrono::milliseconds(pause(random)));
    int step = (i * 37) % 400;  // 87.525 to 107.475 MHz, never twice in a row
    double mhz = StepMHz(step);
    if (!fmremote::SendBy(remote, lumitune::kTune, mhz, Clock::now() + 2s)) {
      std::fprintf(stderr, "link_bench: the link broke at packet %d\n", i);
      break;
    }
    Clock::time_point written = Clock::now();
    std::optional<Clock::time_point> tuned = module.AwaitDivider(kFirstDivider + step, written + 3s);
    if (!tuned) {
      ++*lost;
      continue;
    }
    latencies.push_back(std::chrono::duration<double>(*tuned - written).count());
  }
  return latencies;
}

int Run(const Flags& flags, bench::RowPrinter& rows) {
  Scratch scratch;
  bench::ReferenceSleeper reference;
  bench::TimedModule module(flags.module);
  if (!module.error().empty()) {
    std::fprintf(stderr, "link_bench: %s\n", module.error().c_str());
    return 1;
  }
  fmremote::LinkSession remote;
  std::this_thread::sleep_for(1500ms);  // the module's first cycle: it creates the pipe
  IdleCost alone = MeasureIdle(module, reference, remote, flags.idleSeconds);

  if (fmremote::AttachBy(remote, Clock::now() + 5s) != fmremote::AttachState::Linked ||
      remote.role() != fmremote::Role::Client) {
    std::fprintf(stderr, "link_bench: could not join the module's pipe\n");
    return 1;
  }
  int lost = 0;
  std::vector<double> latencies = MeasureLatency(module, remote, flags, &lost);
  IdleCost attached = MeasureIdle(module, reference, remote, flags.idleSeconds);

  using bench::Format;
  rows.Row("link: packets tuned / sent",
           std::to_string(latencies.size()) + " / " + std::to_string(flags.packets), "all");
  rows.Row("link: packet to tuner, p50", Format("%.3f s", bench::Quantile(latencies, 0.50)),
           "about 0.5 s (one-second polling)");
  rows.Row("link: packet to tuner, p99", Format("%.3f s", bench::Quantile(latencies, 0.99)),
           "at most 1.0 s + a few ms");
  rows.Row("link: packet to tuner, max", Format("%.3f s", bench::Quantile(latencies, 1.0)),
           "at most 1.0 s + a few ms");
  rows.Row("link thread idle, no remote", alone.link, "below 0.1 CPU-s/h");
  rows.Row("link thread idle, remote attached", attached.link, "below 0.1 CPU-s/h");
  rows.Row("reference: a thread that only sleeps 1 s a cycle", alone.reference + ", " +
           attached.reference, "this machine's floor");
  return lost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  if (!ParseFlags(argc, argv, &flags)) {
    std::fprintf(stderr, "usage: link_bench [--packets N] [--idle-seconds S] [--seed N] [--module PATH]\n");
    return 2;
  }
  bench::RowPrinter rows;  // from here on the module's own output cannot reach the table
  return Run(flags, rows);
}
