// dospipe_end.h - the two kinds of pipe end a handle stands for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "file_id.h"
#include "mutex.h"
#include "unique_fd.h"
#include "os2def.h"
#include "pipedir.h"

namespace os2 {

class ServerEnd;

// What a semaphore tied to an end watches (dossem.h): the socket bytes come in on, or clients
// arrive at; none (-1) while the end has neither.
struct WaitTarget {
  int fd = -1;
  bool connected = false;  // a connection's socket, not a listening one
  ULONG outgoing = 0;      // the outgoing buffer's size
};

// One end of a pipe. Callers hold Lock() around every call on an end (the analysis checks the
// calls through this interface, and a server end's state against it).
class PipeEnd {
 public:
  virtual ~PipeEnd() = default;
  virtual APIRET Read(void* buffer, ULONG size, ULONG* received) REQUIRES(mutex_) = 0;
  virtual APIRET Write(const void* buffer, ULONG size, ULONG* sent) REQUIRES(mutex_) = 0;
  // As it is now: it changes with the end's connections.
  virtual WaitTarget Waitable() const REQUIRES(mutex_) = 0;
  virtual ServerEnd* AsServer() { return nullptr; }
  base::Mutex& Lock() RETURN_CAPABILITY(mutex_) { return mutex_; }

 protected:
  base::Mutex mutex_;  // protected: a kind of end names it in GUARDED_BY for what it keeps
};

// A client's end: the socket it connected.
class ClientEnd final : public PipeEnd {
 public:
  // Connects to the pipe at `paths`; see DosOpen for the codes.
  static APIRET Open(const PipePaths& paths, std::unique_ptr<ClientEnd>* end);
  APIRET Read(void* buffer, ULONG size, ULONG* received) override;
  APIRET Write(const void* buffer, ULONG size, ULONG* sent) override;
  WaitTarget Waitable() const override;

 private:
  explicit ClientEnd(base::UniqueFd socket) : socket_(std::move(socket)) {}
  base::UniqueFd socket_;
};

// Where a server end stands, kept as a state of its own rather than guessed from which
// descriptors are open.
enum class PipeState {
  kIdle,       // created, or disconnected: not listening, no client; a client finds it busy
  kListening,  // its socket listens; a client may be waiting to be taken
  kConnected,  // a client is attached (it may have gone since: reads and writes say so)
  kNameLost,   // its socket or lock file was removed or replaced, or it could not listen:
               // not made again yet
};

// The changes a server end may make; anything else is a fault of this layer.
constexpr bool PipeStateChangeAllowed(PipeState from, PipeState to) {
  switch (from) {
    case PipeState::kIdle:  // connect: listens, or finds it cannot make its name
      return to == PipeState::kIdle || to == PipeState::kListening || to == PipeState::kNameLost;
    case PipeState::kListening:  // takes a client, drops its listener, or finds its name gone
      return to == PipeState::kListening || to == PipeState::kConnected ||
             to == PipeState::kIdle || to == PipeState::kNameLost;
    case PipeState::kConnected:  // only a disconnect ends a connection
      return to == PipeState::kConnected || to == PipeState::kIdle;
    case PipeState::kNameLost:  // connect makes the name again (or fails again), or disconnect
      return to == PipeState::kNameLost || to == PipeState::kListening || to == PipeState::kIdle;
  }
  return false;
}

// How often a listening server end looks, on the way of a read or a write, whether its socket
// and lock file are still its own: at most once an interval, since a link polls far more often
// than its pipe's files go. Connecting always looks; a connected end never does (the link in use
// needs no path), and makes them again when it listens for the next client. Tests that remove
// files and read at once set 0 (dospipe_testing.h).
inline constexpr std::chrono::milliseconds kNameCheckInterval{1000};

// The server's end: the lock for the pipe's life, the listening socket while it waits for a
// client, and the client's socket once it has taken one. It keeps its name: a socket or lock
// file that someone removes or replaces (or the whole directory) it makes again, under the
// directory's rules, the next time it listens. Removes its own socket and lock file when
// destroyed, never a file that has replaced them.
class ServerEnd final : public PipeEnd {
 public:
  static APIRET Create(const PipePaths& paths, ULONG outgoing, ULONG incoming,
                       std::unique_ptr<ServerEnd>* end);
  ~ServerEnd() override;
  APIRET Connect() REQUIRES(mutex_);
  APIRET Disconnect() REQUIRES(mutex_);
  APIRET Read(void* buffer, ULONG size, ULONG* received) override REQUIRES(mutex_);
  APIRET Write(const void* buffer, ULONG size, ULONG* sent) override REQUIRES(mutex_);
  WaitTarget Waitable() const override REQUIRES(mutex_);
  ServerEnd* AsServer() override { return this; }
  PipeState State() const REQUIRES(mutex_) { return state_; }

 private:
  ServerEnd(PipePaths paths, base::UniqueFd lock, ULONG outgoing, ULONG incoming);
  void Enter(PipeState next) REQUIRES(mutex_);
  // The lock file, and while listening the socket, are still this end's at their paths.
  bool LockKept() const REQUIRES(mutex_);
  bool SocketKept() const REQUIRES(mutex_);
  // Takes a fresh lock if the lock file is no longer this end's.
  APIRET KeepLock() REQUIRES(mutex_);
  // Judges the directory (making it if it went), keeps the lock, and listens at the socket path
  // with a fresh socket.
  APIRET Listen() REQUIRES(mutex_);
  // Whether a read or a write is to look at the files now (see kNameCheckInterval).
  bool NameCheckDue() REQUIRES(mutex_);
  // When `look`: a listening end whose socket or lock file has gone stops listening
  // (kNameLost). Then takes a client that is waiting, if it is of this user, and stops listening
  // once it has one.
  void TakeWaitingClient(bool look) REQUIRES(mutex_);

  PipePaths paths_;
  base::UniqueFd lock_ GUARDED_BY(mutex_);
  base::UniqueFd listener_ GUARDED_BY(mutex_);
  base::UniqueFd client_ GUARDED_BY(mutex_);
  std::optional<base::FileId> socketFile_ GUARDED_BY(mutex_);  // what the last bind made at paths_.socket
  PipeState state_ GUARDED_BY(mutex_) = PipeState::kIdle;
  // Of a read or a write at the files.
  std::chrono::steady_clock::time_point lastLook_ GUARDED_BY(mutex_) = {};
  ULONG outgoing_;
  ULONG incoming_;
};

}  // namespace os2
