// host_idle_bench: what publishing the tuner's state costs an idle vidora-host. The host with
// fmbridge, idle on the simulated card, its wake-ups (context switches of every thread, and of
// the main thread, which publishes) counted over a window before its first tuning, the
// reference, and over the same window after a tuning has been published.
//
// Usage: host_idle_bench [--seconds S]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_table.h"
#include "flags.h"
#include "quiet_spawn.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Compares the context switches of an idle host over two windows of equal length, one before its
// first tuning and one after. SwitchesOf sums a thread's counters from /proc, WakesOf adds up the
// threads, and Over subtracts two such readings. The order in main matters: the host must be up
// before the first window, and the tuning must be published before the second. Rows are printed
// only if the host also leaves no record behind when it ends.
struct Wakes {
  long all = 0, main = 0;
};

long SwitchesOf(const fs::path& status) {
  std::ifstream in(status);
  long total = 0;
  // Matches both the voluntary and the nonvoluntary line, so counts of 120 and 3 give 123. A
  // status file that can't be opened adds 0.
  for (std::string line; std::getline(in, line);)
    if (line.find("ctxt_switches:") != std::string::npos)
      total += std::atol(line.substr(line.find(':') + 1).c_str());
  return total;
}

Wakes WakesOf(pid_t pid) {
  Wakes wakes;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  // With ec given, a task directory that can't be opened yields an empty range and zero counts
  // instead of an exception.
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    const long n = SwitchesOf(task.path() / "status");
    wakes.all += n;
    // On Linux the main thread's id equals the process id, so its directory bears the pid as its
    // name.
    if (task.path().filename() == std::to_string(pid)) wakes.main = n;
  }
  return wakes;
}

Wakes Over(pid_t pid, double seconds) {
  const Wakes before = WakesOf(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Wakes after = WakesOf(pid);
  return {after.all - before.all, after.main - before.main};
}

bool WaitFor(const auto& done, std::chrono::milliseconds limit) {
  // The condition is tested before the clock, so it is tried at least once, whatever the limit.
  for (auto until = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

int Wait(pid_t pid) {
  int status = 0;
  // Retried when a signal interrupts it. The result is the raw wait status, which is 0 for a
  // normal exit with code 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  if (!bench::ForEachFlag(argc, argv, [&](std::string_view name, const char* value) {
        if (name != "--seconds") return false;
        seconds = std::atof(value);
        return seconds > 0;
      })) {
    std::fprintf(stderr, "usage: host_idle_bench [--seconds S]\n");
    return 2;
  }
  bench::RowPrinter rows;
  testutil::TempPipeCwd scratch("host-idle-bench");
  const pid_t host = bench::SpawnQuiet({HOST_PATH, "--plugin", FMBRIDGE_PATH, "--keys", "x"});
  if (host == 0) return 1;
  const fs::path pipes = scratch.PipeDir();
  const fs::path record = pipes / ("BROOKTREE.tuner." + std::to_string(host));
  bool ok = WaitFor([&] { return fs::exists(pipes / "BROOKTREE"); }, 10s);
  std::this_thread::sleep_for(1s);  // past the module's start
  const Wakes reference = ok ? Over(host, seconds) : Wakes{};
  const pid_t tune = ok ? bench::SpawnQuiet({FMREMOTE_PATH, "tune", "95.5"}) : 0;
  // The tune != 0 test comes first because waitpid with pid 0 would wait for another child, here
  // the host.
  ok = tune != 0 && Wait(tune) == 0 && WaitFor([&] { return fs::exists(record); }, 10s);
  std::this_thread::sleep_for(500ms);  // the publisher's spell is over
  const Wakes published = ok ? Over(host, seconds) : Wakes{};
  ::kill(host, SIGTERM);
  Wait(host);
  // Looked at only after Wait has seen the host end, since the record may still be there while it
  // shuts down.
  ok = ok && !fs::exists(record);
  if (!ok) {
    std::fprintf(stderr, "host_idle_bench: the host did not tune, publish or remove its record\n");
    return 1;
  }
  const std::string window = bench::Format("in %.0f s", seconds);
  rows.Row("idle host, before any tuning: wake-ups, all threads / main " + window,
           std::to_string(reference.all) + " / " + std::to_string(reference.main), "the reference");
  // For example, with a reference of 40 / 10, a result of 42 / 10 passes, while 43 / 10 or 40 / 11
  // fails.
  rows.Row("idle host, its tuning published: wake-ups, all threads / main " + window,
           std::to_string(published.all) + " / " + std::to_string(published.main),
           "main <= reference, all <= reference + 2",
           published.main <= reference.main && published.all <= reference.all + 2);
  return 0;
}
