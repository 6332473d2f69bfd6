// vidora_start_bench: vidora-host started with fmbridge, from the spawn to the module's first
// presence record in the pipe, beside a C client's start to its first record, measured in the
// same run. The bench serves the pipe (as a remote that came first does), so both join it as
// clients, and each start is timed to the moment the bench has the record.
//
// Usage: vidora_start_bench [--runs N] [--module PATH]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_table.h"
#include "dospipe.h"
#include "link_session.h"
#include "lumitune.h"
#include "pipe_place.h"
#include "quiet_spawn.h"
#include "scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kTarget = 1.5;  // the host's start, at most this many times the C client's

class Child {
 public:
  explicit Child(const std::vector<std::string>& args)
      : started_(Clock::now()), pid_(bench::SpawnQuiet(args)) {}
  ~Child() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool ok() const { return pid_ != 0; }
  Clock::time_point started() const { return started_; }

 private:
  Clock::time_point started_;  // first: the clock starts before the spawn
  pid_t pid_ = 0;
};

// One start: the bench serves the pipe, the child joins it; seconds to the first record.
std::optional<double> TimeStart(const std::vector<std::string>& args) {
  fmremote::LinkSession remote(lumitune::kPipeName, Clock::duration::zero());
  if (remote.TryAttach() != fmremote::AttachState::Waiting) return std::nullopt;
  Child child(args);
  if (!child.ok()) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + 5s;
  if (fmremote::AttachBy(remote, deadline) != fmremote::AttachState::Linked) return std::nullopt;
  if (!fmremote::ReceiveUntil(remote, deadline,
                              [](fmremote::LinkSession& s) { return s.PresenceSeen() >= 1; }))
    return std::nullopt;
  return std::chrono::duration<double>(remote.LastPresence() - child.started()).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  std::string module = FMBRIDGE_PATH;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--module") == 0) module = argv[i + 1];
  }
  bench::RowPrinter rows;
  testutil::TempPipeCwd scratch("host-start");
  std::string socket;
  if (PipeSocketPath(lumitune::kPipeName, &socket) != NO_ERROR) return 1;
  const std::vector<std::string> host = {HOST_PATH, "--plugin", module, "--keys", "x"};
  const std::vector<std::string> reference = {C_CLIENT_PATH, socket};
  const std::vector<std::string> withLibs = {C_CLIENT_LIBS_PATH, socket};
  const std::vector<std::string> withModule = {C_CLIENT_PATH, socket, module};

  std::vector<double> hostStarts, referenceStarts, withLibsStarts, withModuleStarts;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {  // interleaved, so that all see the same machine
    if (auto t = TimeStart(host)) hostStarts.push_back(*t); else ++failed;
    if (auto t = TimeStart(reference)) referenceStarts.push_back(*t); else ++failed;
    if (auto t = TimeStart(withLibs)) withLibsStarts.push_back(*t); else ++failed;
    if (auto t = TimeStart(withModule)) withModuleStarts.push_back(*t); else ++failed;
  }
  using bench::Format;
  const double hostP50 = bench::Quantile(hostStarts, 0.5);
  const double referenceP50 = bench::Quantile(referenceStarts, 0.5);
  rows.Row("vidora-host + fmbridge, start to first presence record, p50",
           Format("%.2f ms", hostP50 * 1e3), "(shown)");
  rows.Row("reference: a C client's start to its first record, p50",
           Format("%.2f ms", referenceP50 * 1e3), "the floor");
  rows.Row("the same C client loading X11 and libelf too (what the host loaded before), p50",
           Format("%.2f ms", bench::Quantile(withLibsStarts, 0.5) * 1e3),
           Format("(shown: %.2f of the floor)", bench::Quantile(withLibsStarts, 0.5) / referenceP50));
  // Where the rest goes: the module's load alone, in a C program; what is left is the host's own
  // start (its larger image, the description read, the module's PLINIT: its logs and thread).
  const double withModuleP50 = bench::Quantile(withModuleStarts, 0.5);
  rows.Row("the same C client loading the module first (dlopen, RTLD_NOW, as the host), p50",
           Format("%.2f ms", withModuleP50 * 1e3),
           Format("(shown: %.2f of the floor; ", withModuleP50 / referenceP50) +
               Format("the host's own start +%.2f ms beyond it)", (hostP50 - withModuleP50) * 1e3));
  const double ratio = hostP50 / referenceP50;
  rows.Row("host start / C client's start", Format("%.2f", ratio), Format("<= %.1f", kTarget),
           !hostStarts.empty() && !referenceStarts.empty() && ratio <= kTarget);
  if (failed > 0) {
    std::fprintf(stderr, "vidora_start_bench: %d start(s) failed\n", failed);
    return 1;
  }
  return 0;
}
