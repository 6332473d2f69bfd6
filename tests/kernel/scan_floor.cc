// scan-floor: the least a scan's step can cost on this machine, for the scan bench
// (tests/kernel/cases.sh). Two processes do what fmremote scan and the host do at each step, and
// nothing more: the scanner sends 9 bytes over a Unix socket; the other writes a small record to
// a temporary file and renames it over the record; the scanner, woken by inotify, reads the
// record once and waits out the dwell from its send, then sends the next step.
//
//   scan-floor STEPS DWELL_MS DIR
//     prints "STEPS steps in SECONDS s" (the scan's own summary's words); exit 1 on a failure.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kRecordBytes = 9;

// The host's side: each request answered by a record replaced whole.
int Publish(int link, const std::string& record) {
  char request[kRecordBytes];
  std::string fresh = record + ".new";
  for (unsigned long seq = 1;; ++seq) {
    if (::read(link, request, sizeof request) != static_cast<ssize_t>(sizeof request)) return 0;
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    char text[160];
    int n = std::snprintf(text, sizeof text,
                          "vidora-tuner 1\npid %d\nseq %lu\ntuned %lu\nfrequency 95.000\n"
                          "muted 1\ndevice radio /dev/radio0\nsignal 0\nstereo 0\n",
                          static_cast<int>(::getpid()), seq, seq);
    bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
    if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), record.c_str()) != 0) return 1;
  }
}

// Waits for the record's rename (forRecord), or else until the deadline.
bool Wait(int watch, Clock::time_point deadline, bool forRecord) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return !forRecord;
    timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                     static_cast<long>(left.count() % 1'000'000'000)};
    pollfd ready{watch, POLLIN, 0};
    if (::ppoll(&ready, 1, &timeout, nullptr) <= 0) continue;
    ssize_t n = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (forRecord && (event->mask & IN_MOVED_TO)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool ReadRecord(const std::string& record) {
  int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  bool read = ::read(fd, text, sizeof text) > 0;
  ::close(fd);
  return read;
}

int Scan(int link, int watch, const std::string& record, long steps, long dwellMs) {
  Clock::time_point start = Clock::now();
  const char request[kRecordBytes] = {4};
  for (long i = 0; i < steps; ++i) {
    Clock::time_point sent = Clock::now();
    if (::write(link, request, sizeof request) != static_cast<ssize_t>(sizeof request)) return 1;
    if (!Wait(watch, sent + std::chrono::seconds(10), true) || !ReadRecord(record)) return 1;
    Wait(watch, sent + std::chrono::milliseconds(dwellMs), false);
  }
  std::printf("%ld steps in %.3f s\n", steps,
              std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scan-floor STEPS DWELL_MS DIR\n");
    return 2;
  }
  long steps = std::atol(argv[1]), dwellMs = std::atol(argv[2]);
  std::string record = std::string(argv[3]) + "/BROOKTREE.tuner.floor";
  int link[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) return 1;
  pid_t host = ::fork();
  if (host < 0) return 1;
  if (host == 0) {
    ::close(link[0]);
    ::_exit(Publish(link[1], record));
  }
  ::close(link[1]);
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, argv[3], IN_MOVED_TO | IN_CLOSE_WRITE) < 0) return 1;
  int status = Scan(link[0], watch, record, steps, dwellMs);
  ::close(link[0]);
  int hostStatus = 0;
  ::waitpid(host, &hostStatus, 0);
  ::unlink(record.c_str());
  return status != 0 || hostStatus != 0 ? 1 : 0;
}
