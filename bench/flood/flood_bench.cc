// flood_bench: vidora-host with fmbridge under a flood of tune records, counted where a user sees
// them: the tuner's lines a second on the host's standard output (a pipe the bench reads). Beside
// it, in turns, a C server that reads the same records from the same socket and prints the same
// tuner line and log lines (bench-tools/c_flood_server), twice: its log kept open (the floor of
// the lines alone), and its log opened, locked, written, unlocked and closed for each tuning, the
// file work every tuning of the module must do (the fair floor). The rest of a record's cost (what
// the host and the module do beyond that) is shown as the time a record takes beyond the fair
// reference's.
//
// Usage: flood_bench [--seconds S] [--runs N]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "child_exit.h"
#include "flags.h"
#include "lumitune.h"
#include "pipe_place.h"
#include "scratch_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using bench::Format;
using namespace std::chrono_literals;

constexpr double kTarget = 0.8;  // the host's lines a second, at least this share of the C server's

// A program with its standard output on a pipe the bench reads; stdin and stderr on /dev/null.
class Piped {
 public:
  explicit Piped(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Piped() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      bench::AwaitExit(pid_, "flood_bench's program", 10s);
    }
    if (out_ >= 0) ::close(out_);
  }
  Piped(const Piped&) = delete;
  Piped& operator=(const Piped&) = delete;
  bool ok() const { return pid_ > 0 && out_ >= 0; }
  int out() const { return out_; }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

int Connect(const std::string& path) {
  for (Clock::time_point until = Clock::now() + 5s; Clock::now() < until;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(2ms);
  }
  return -1;
}

// Records on 50 kHz steps from 60.025 MHz up, as fast as the socket takes them, until stopped.
void Flood(int fd, const std::atomic<bool>& stop) {
  std::vector<unsigned char> chunk;
  for (int i = 0; i < 4096; ++i) {
    lumitune::RecordBytes record = lumitune::EncodeRecord(lumitune::kTune, (6002.5 + 5.0 * (i % 16000)) / 100.0);
    chunk.insert(chunk.end(), record.begin(), record.end());
  }
  while (!stop.load()) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) return;
  }
}

// Tuner lines a second on the program's output, counted over `seconds` from the first one.
std::optional<double> LinesPerSecond(const std::vector<std::string>& program,
                                     const std::string& socket, double seconds) {
  Piped piped(program);
  if (!piped.ok()) return std::nullopt;
  int fd = Connect(socket);
  if (fd < 0) return std::nullopt;
  std::atomic<bool> stop{false};
  std::thread writer(Flood, fd, std::cref(stop));
  std::optional<Clock::time_point> first;
  const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const Clock::time_point giveUp = Clock::now() + 10s + span;
  uint64_t lines = 0;
  std::string partial;
  char buffer[65536];
  while (Clock::now() < giveUp && (!first || Clock::now() < *first + span)) {
    ssize_t n = ::read(piped.out(), buffer, sizeof buffer);
    if (n <= 0) break;
    partial.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
      if (partial.compare(start, 6, "tuner ") != 0) continue;
      if (!first) first = Clock::now();
      else ++lines;
    }
    partial.erase(0, start);
  }
  const Clock::time_point end = Clock::now();
  stop = true;
  ::shutdown(fd, SHUT_RDWR);
  writer.join();
  ::close(fd);
  if (!first || end <= *first) return std::nullopt;
  return static_cast<double>(lines) / std::chrono::duration<double>(end - *first).count();
}

// Lines a second of each run: the host's, and the two references' of the same turn.
struct Rates {
  std::vector<double> host, kept, perTuning, checked;
};

std::string Range(const std::vector<double>& v, double scale, const char* format) {
  return Format(format, scale * *std::min_element(v.begin(), v.end())) + "-" +
         Format(format, scale * *std::max_element(v.begin(), v.end()));
}

std::vector<double> Shares(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> shares;
  for (size_t i = 0; i < ours.size(); ++i) shares.push_back(ours[i] / theirs[i]);
  return shares;
}

// The host against each reference, run by run; `whole`: every run was measured.
void PrintRows(bench::RowPrinter& rows, const std::string& name, const Rates& r, bool whole) {
  rows.Row(name + ": vidora-host + fmbridge, tuner lines a second on its standard output, " +
               std::to_string(r.host.size()) + " runs",
           Range(r.host, 1e-3, "%.0f") + "k", "(shown)");
  rows.Row("reference: a C server printing the same tuner line and log lines, its log kept open",
           Range(r.kept, 1e-3, "%.0f") + "k", "the floor");
  rows.Row("reference: the same C server, its log opened, locked, written, unlocked and closed "
           "each tuning (fopen \"a\", flock, fclose), as the module must",
           Range(r.perTuning, 1e-3, "%.0f") + "k", "the fair floor");
  const std::vector<double> kept = Shares(r.host, r.kept), fair = Shares(r.host, r.perTuning);
  const double worstKept = *std::min_element(kept.begin(), kept.end());
  const double worstFair = *std::min_element(fair.begin(), fair.end());
  rows.Row(name + ": host / reference with its log kept open, each run", Range(kept, 1.0, "%.2f"),
           Format(">= %.1f in every run", kTarget), whole && worstKept >= kTarget);
  rows.Row(name + ": host / reference opening its log each tuning, each run",
           Range(fair, 1.0, "%.2f"), Format(">= %.1f in every run", kTarget),
           whole && worstFair >= kTarget);
  // What a record costs beyond the fair reference's, and how much of it the log's careful open
  // alone costs the same C server; the rest is the host's and the module's other work.
  const double hostUs = 1e6 / bench::Quantile(r.host, 0.5);
  const double cUs = 1e6 / bench::Quantile(r.perTuning, 0.5);
  const double checkedUs = 1e6 / bench::Quantile(r.checked, 0.5);
  rows.Row(name + ": a record's time, host / fair reference, p50",
           Format("%.2f us / ", hostUs) + Format("%.2f us", cUs) + Format(" (+%.2f us)", hostUs - cUs),
           "(shown)");
  rows.Row(name + ": where the rest goes: the same C server opening its log the careful way "
                  "(directory and name looked at, fstat, fcntl), p50",
           Format("%.2f us a record", checkedUs) + Format(" (+%.2f us the careful open; ", checkedUs - cUs) +
               Format("+%.2f us", hostUs - checkedUs) +
               " the host's and the module's other work: the log's stream, the line formatting, "
               "the records' dispatch)",
           "(shown)");
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  int runs = 5;
  bool known = bench::ForEachFlag(argc, argv, [&](std::string_view arg, const char* value) {
    if (arg == "--seconds") seconds = std::atof(value);
    else if (arg == "--runs") runs = std::atoi(value);
    else return false;
    return true;
  });
  if (!known || seconds <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: flood_bench [--seconds S] [--runs N]\n");
    return 2;
  }
  bench::RowPrinter rows;
  testutil::TempPipeCwd scratch("flood-bench");
  std::string socket;
  if (PipeSocketPath(lumitune::kPipeName, &socket) != NO_ERROR) return 1;
  const std::vector<std::string> host = {HOST_PATH, "--plugin", FMBRIDGE_PATH, "--keys", "x"};
  const std::string cSocket = (scratch.Path() / "c-flood.sock").string();
  const std::vector<std::string> kept = {C_FLOOD_SERVER_PATH, cSocket};
  const std::vector<std::string> perTuning = {C_FLOOD_SERVER_PATH, cSocket, "--log-per-tuning"};
  const std::vector<std::string> checked = {C_FLOOD_SERVER_PATH, cSocket, "--log-checked"};
  Rates rates;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {  // in turns, so that all see the same machine
    std::optional<double> h = LinesPerSecond(host, socket, seconds);
    std::optional<double> c = LinesPerSecond(kept, cSocket, seconds);
    std::optional<double> f = LinesPerSecond(perTuning, cSocket, seconds);
    std::optional<double> k = LinesPerSecond(checked, cSocket, seconds);
    if (!h || !c || !f || !k) {
      ++failed;
      continue;
    }
    rates.host.push_back(*h);
    rates.kept.push_back(*c);
    rates.perTuning.push_back(*f);
    rates.checked.push_back(*k);
  }
  if (rates.host.empty()) {
    std::fprintf(stderr, "flood_bench: no run measured\n");
    return 1;
  }
  PrintRows(rows, Format("flood %.0f s", seconds), rates, failed == 0);
  if (failed > 0) std::fprintf(stderr, "flood_bench: %d run(s) failed\n", failed);
  return failed > 0 ? 1 : 0;
}
