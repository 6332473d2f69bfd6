// The soak's remote controller.
#include "peer.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "dospipe.h"
#include "pipe_place.h"
#include "record_peer.h"

namespace soak {
namespace {

using lumitune::kPipeName;
using lumitune::kReadSize;  // what the module reads in one cycle
constexpr size_t kMaxChunk = 144;   // sixteen records; chunks rarely end on a record's end
constexpr auto kStep = std::chrono::milliseconds(10);

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// A connection to the pipe's socket, made the way any program could make it; -1 when the
// module is not listening just now.
int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The module has closed its end (or never will read: it dropped the connection).
bool HungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The send queue is empty exactly when the module has read every byte sent. Looked at before
// the hang-up: a connection the module dropped empties its queue without reading it.
void Confirm(int fd, Connection* conn) {
  uint64_t sent = conn->sent;
  int queued = -1;
  if (ioctl(fd, SIOCOUTQ, &queued) != 0) return;
  if (queued == 0 && !HungUp(fd)) conn->confirmed = sent;
}

// The module's presence packets, thrown away.
void Drain(int fd) {
  char buffer[512];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

// Sends all of `bytes` or reports how many went before the connection failed.
size_t SendBytes(int fd, const std::string& bytes) {
  ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t SoakTuningsSince(size_t from) {
  size_t count = 0;
  for (const Tuning& t : fakebus::TuningsSince(from))
    if (!IsHotkeyTuning(t)) ++count;
  return count;
}

}  // namespace

Peer::Peer(uint32_t seed, std::function<void()> hostTick)
    : random_(seed), hostTick_(std::move(hostTick)) {}

size_t Peer::Uniform(size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(random_);
}

void Peer::Pause(std::chrono::milliseconds ms) {
  auto until = Clock::now() + ms;
  while (Clock::now() < until) {
    hostTick_();
    std::this_thread::sleep_for(std::min<Clock::duration>(kStep, until - Clock::now()));
  }
}

void Peer::ClientSessions(Clock::time_point until) {
  while (Clock::now() < until) {
    if (!OneClientSession(until)) Pause(std::chrono::milliseconds(20));
  }
}

bool Peer::OneClientSession(Clock::time_point until) {
  std::string path;
  if (PipeSocketPath(kPipeName, &path) != NO_ERROR) return false;
  int fd = ConnectTo(path);
  if (fd < 0) return false;
  Socket socket(fd);
  ++figures_.connections;

  Connection conn{nextSeq_, 0, 0};
  RecordStream stream(nextSeq_);
  Clock::time_point end =
      std::min(until, Clock::now() + std::chrono::milliseconds(Uniform(300, 6000)));
  bool drains = Uniform(0, 9) < 7;  // some peers never read what the module sends
  bool alive = true;
  Clock::time_point nextSend = Clock::now();
  auto sendSome = [&](size_t n) {
    std::string bytes = stream.Take(n);
    size_t went = SendBytes(fd, bytes);
    conn.sent += went;
    ++figures_.chunks;
    if (went != bytes.size()) alive = false;  // gone: nothing more is sent on it
  };

  while (alive && Clock::now() < end) {
    hostTick_();
    if (HungUp(fd)) break;
    Confirm(fd, &conn);
    if (drains) Drain(fd);
    uint64_t unread = conn.sent - conn.confirmed;
    if (Clock::now() >= nextSend && unread < kReadSize) {
      sendSome(Uniform(1, std::min<size_t>(kMaxChunk, kReadSize - unread)));
      nextSend = Clock::now() + std::chrono::milliseconds(Uniform(0, 120));
    }
    std::this_thread::sleep_for(kStep);
  }

  // The end: where the chunking left it, on a record's end, or inside a record on purpose.
  if (alive) {
    switch (Uniform(0, 2)) {
      case 0: break;
      case 1:
        if (stream.RestOfRecord() > 0) sendSome(stream.RestOfRecord());
        break;
      default:
        if (stream.RestOfRecord() == 0) sendSome(Uniform(1, kRecordSize - 1));
        break;
    }
    Confirm(fd, &conn);
  }
  if (conn.sent % kRecordSize != 0) ++figures_.midRecordCloses;
  connections_.push_back(conn);
  nextSeq_ = conn.NextSeq();
  return true;
}

bool Peer::ServeUntilAbandon(const std::function<void()>& startModule, std::string* error) {
  HPIPE pipe = NULLHANDLE;
  APIRET rc = testutil::CreateServer(&pipe);
  if (rc != NO_ERROR) {
    *error = "the peer cannot create the pipe: " + std::to_string(rc);
    return false;
  }
  DosConnectNPipe(pipe);  // listens
  startModule();
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (DosConnectNPipe(pipe) != NO_ERROR) {
    if (Clock::now() > deadline) {
      DosClose(pipe);
      *error = "the module did not join the peer's pipe";
      return false;
    }
    Pause(kStep);
  }
  ++figures_.connections;

  Connection conn{nextSeq_, 0, 0};
  RecordStream stream(nextSeq_);
  APIRET lastRc = 0;
  ULONG lastWritten = 0;
  auto sendSome = [&](size_t n) {
    std::string bytes = stream.Take(n);
    ULONG written = 0;
    APIRET rc = DosWrite(pipe, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    lastRc = rc;
    lastWritten = written;
    conn.sent += written;
    ++figures_.chunks;
    return rc == NO_ERROR && written == bytes.size();
  };
  auto drain = [&] {
    char buffer[512];
    ULONG got = 0;
    while (DosRead(pipe, buffer, sizeof buffer, &got) == NO_ERROR && got > 0) {
    }
  };

  for (size_t burst = Uniform(2, 4); burst > 0; --burst) {
    size_t tuningsBefore = fakebus::Tunings();
    size_t records = Uniform(5, 100);  // never more than one read holds
    for (size_t left = records * kRecordSize; left > 0;) {
      size_t n = std::min(left, Uniform(1, kMaxChunk));
      if (!sendSome(n)) {
        DosClose(pipe);
        *error = "a write to the module failed: code " + std::to_string(lastRc) + ", " +
                 std::to_string(lastWritten) + " of " + std::to_string(n) + " bytes written";
        return false;
      }
      left -= n;
      Pause(std::chrono::milliseconds(Uniform(0, 80)));
    }
    deadline = Clock::now() + std::chrono::seconds(10);
    while (SoakTuningsSince(tuningsBefore) < records) {
      if (Clock::now() > deadline) {
        DosClose(pipe);
        *error = "the module did not tune the records of a burst";
        return false;
      }
      drain();
      Pause(kStep);
    }
    conn.confirmed = conn.sent;  // all tuned, so all read
  }
  // Leave with a record cut short, at some point of the module's cycle.
  sendSome(Uniform(1, kRecordSize - 1));
  Pause(std::chrono::milliseconds(Uniform(0, 2500)));
  DosClose(pipe);
  ++figures_.takeovers;
  ++figures_.midRecordCloses;
  connections_.push_back(conn);
  nextSeq_ = conn.NextSeq();
  return true;
}

}  // namespace soak
