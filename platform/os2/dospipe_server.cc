// The server's end of a pipe.
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "dospipe.h"
#include "dospipe_end.h"
#include "dospipe_lock.h"
#include "dospipe_socket.h"
#include "dospipe_testing.h"

namespace os2 {
namespace {

// A process forked meanwhile (a host starting a program) holds a copy of the listening socket
// until it execs: shut down, the socket refuses clients at every copy, and a client is told the
// pipe is busy instead of waiting at a copy that nobody will ever accept from.
void CloseListener(base::UniqueFd& listener) {
  if (listener) shutdown(listener.get(), SHUT_RDWR);
  listener.reset();
}

}  // namespace

APIRET ServerEnd::Create(const PipePaths& paths, ULONG outgoing, ULONG incoming,
                         std::unique_ptr<ServerEnd>* end) {
  base::UniqueFd lock;
  if (APIRET rc = TakeServerLock(paths.lock, &lock); rc != NO_ERROR) return rc;
  // The lock is ours, so a socket file at the path is a dead server's: it goes now, and a
  // client meanwhile finds the pipe busy rather than gone.
  unlink(paths.socket.c_str());
  end->reset(new ServerEnd(paths, std::move(lock), outgoing, incoming));
  return NO_ERROR;
}

ServerEnd::ServerEnd(PipePaths paths, base::UniqueFd lock, ULONG outgoing, ULONG incoming)
    : paths_(std::move(paths)), lock_(std::move(lock)), outgoing_(outgoing), incoming_(incoming) {}

ServerEnd::~ServerEnd() {
  // Both files go while the lock is still held, so no new server can have made them since; but
  // files that have taken their places (another server's, after someone removed ours) stay.
  if (SocketKept()) unlink(paths_.socket.c_str());
  if (LockKept()) unlink(paths_.lock.c_str());
  // The lock is let go before the client learns of the end: a client that creates the pipe as
  // soon as its server has gone (a module taking it over) must find it free, not busy.
  lock_.reset();
  client_.reset();
  CloseListener(listener_);
}

namespace {

std::atomic<std::chrono::milliseconds::rep> nameCheckInterval{kNameCheckInterval.count()};

// The kernel's coarse monotonic clock: read without a system call, and fine enough here.
std::chrono::steady_clock::time_point CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

void SetNameCheckInterval(std::chrono::milliseconds interval) {
  nameCheckInterval = interval.count();
}

bool ServerEnd::NameCheckDue() {
  if (state_ != PipeState::kListening) return false;
  std::chrono::milliseconds interval(nameCheckInterval.load());
  if (interval.count() <= 0) return true;
  std::chrono::steady_clock::time_point now = CoarseNow();
  if (lastLook_.time_since_epoch().count() != 0 && now - lastLook_ < interval) return false;
  lastLook_ = now;
  return true;
}

// Checked in every build, NDEBUG or not: a change the table forbids is a fault of this layer,
// and an end that went on from it would answer for a state nobody has reasoned about.
void ServerEnd::Enter(PipeState next) {
  if (!PipeStateChangeAllowed(state_, next)) {
    std::fprintf(stderr, "a server end changed state as it may not: %s to %s\n",
                 PipeStateName(state_), PipeStateName(next));
    std::abort();
  }
  state_ = next;
}

bool ServerEnd::LockKept() const { return LockStillAtPath(lock_.get(), paths_.lock); }

bool ServerEnd::SocketKept() const {
  struct stat st {};
  return socketFile_ && lstat(paths_.socket.c_str(), &st) == 0 &&
         base::FileId::Of(st) == *socketFile_;
}

APIRET ServerEnd::KeepLock() {
  if (LockKept()) return NO_ERROR;
  base::UniqueFd lock;
  if (APIRET rc = TakeServerLock(paths_.lock, &lock); rc != NO_ERROR) return rc;
  lock_ = std::move(lock);  // the old one locked a file that no path reaches
  return NO_ERROR;
}

APIRET ServerEnd::Listen() {
  CloseListener(listener_);
  socketFile_.reset();
  // Judged again whenever the socket or the lock file is made again, not only at the start: a
  // directory that has become refusable is refused now, and it is made again if it went.
  if (APIRET rc = MakePipeDirectory(paths_.directory); rc != NO_ERROR) return rc;
  if (APIRET rc = KeepLock(); rc != NO_ERROR) return rc;
  struct stat bound {};
  if (APIRET rc = ListenAt(paths_.socket, &listener_, &bound); rc != NO_ERROR) return rc;
  socketFile_ = base::FileId::Of(bound);
  return NO_ERROR;
}

void ServerEnd::TakeWaitingClient(bool look) {
  // Connected, the link in use needs no path; the files are made again when the end listens
  // for its next client.
  if (state_ != PipeState::kListening) return;
  if (look && (!SocketKept() || !LockKept())) {
    CloseListener(listener_);  // no path reaches it any more
    Enter(PipeState::kNameLost);
    return;
  }
  for (;;) {
    base::UniqueFd client = AcceptWaiting(listener_.get());
    if (!client) return;
    if (!PeerIsSameUser(client.get())) continue;  // dropped: only this user drives the pipe
    SizeBuffers(client.get(), outgoing_, incoming_);
    client_ = std::move(client);
    // One instance: while the client is attached nobody else may even wait.
    CloseListener(listener_);
    Enter(PipeState::kConnected);
    return;
  }
}

APIRET ServerEnd::Connect() {
  switch (state_) {
    case PipeState::kConnected:
      return PeerHungUp(client_.get()) ? ERROR_BROKEN_PIPE : NO_ERROR;
    case PipeState::kListening:
      if (SocketKept() && LockKept()) break;
      [[fallthrough]];
    case PipeState::kIdle:
    case PipeState::kNameLost:
      if (APIRET rc = Listen(); rc != NO_ERROR) {
        // Reads and writes now say the pipe is broken, so that its owner connects again.
        Enter(PipeState::kNameLost);
        return rc;
      }
      Enter(PipeState::kListening);
      break;
  }
  TakeWaitingClient(false);  // just looked
  return state_ == PipeState::kConnected ? NO_ERROR : ERROR_PIPE_NOT_CONNECTED;
}

APIRET ServerEnd::Disconnect() {
  client_.reset();
  CloseListener(listener_);
  Enter(PipeState::kIdle);
  return NO_ERROR;
}

APIRET ServerEnd::Read(void* buffer, ULONG size, ULONG* received) {
  *received = 0;
  TakeWaitingClient(NameCheckDue());
  if (state_ == PipeState::kNameLost) return ERROR_BROKEN_PIPE;
  if (state_ != PipeState::kConnected) return ERROR_PIPE_NOT_CONNECTED;
  return ReceiveSome(client_.get(), buffer, size, received);
}

APIRET ServerEnd::Write(const void* buffer, ULONG size, ULONG* sent) {
  *sent = 0;
  TakeWaitingClient(NameCheckDue());
  if (state_ == PipeState::kNameLost) return ERROR_BROKEN_PIPE;
  if (state_ != PipeState::kConnected) return ERROR_PIPE_NOT_CONNECTED;
  return SendSome(client_.get(), buffer, size, sent);
}

WaitTarget ServerEnd::Waitable() const {
  if (client_) return {client_.get(), true, outgoing_};
  return {listener_.get(), false, outgoing_};
}

}  // namespace os2
