// dospipe_end.h - the two kinds of pipe end a handle stands for.
#pragma once

#include <memory>
#include <mutex>
#include <string>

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

// One end of a pipe. Callers hold Lock() around every call on an end.
class PipeEnd {
 public:
  virtual ~PipeEnd() = default;
  virtual APIRET Read(void* buffer, ULONG size, ULONG* received) = 0;
  virtual APIRET Write(const void* buffer, ULONG size, ULONG* sent) = 0;
  // As it is now: it changes with the end's connections.
  virtual WaitTarget Waitable() const = 0;
  virtual ServerEnd* AsServer() { return nullptr; }
  std::mutex& Lock() { return lock_; }

 private:
  std::mutex lock_;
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
  explicit ClientEnd(UniqueFd socket) : socket_(std::move(socket)) {}
  UniqueFd socket_;
};

// The server's end: the lock for the pipe's life, the listening socket while it waits for a
// client, and the client's socket once it has taken one. Removes its socket and lock file when
// destroyed.
class ServerEnd final : public PipeEnd {
 public:
  static APIRET Create(const PipePaths& paths, ULONG outgoing, ULONG incoming,
                       std::unique_ptr<ServerEnd>* end);
  ~ServerEnd() override;
  APIRET Connect();
  APIRET Disconnect();
  APIRET Read(void* buffer, ULONG size, ULONG* received) override;
  APIRET Write(const void* buffer, ULONG size, ULONG* sent) override;
  WaitTarget Waitable() const override;
  ServerEnd* AsServer() override { return this; }

 private:
  ServerEnd(PipePaths paths, UniqueFd lock, ULONG outgoing, ULONG incoming);
  // Takes a client that is waiting, if it is of this user; stops listening once it has one.
  void TakeWaitingClient();

  PipePaths paths_;
  UniqueFd lock_;
  UniqueFd listener_;
  UniqueFd client_;
  ULONG outgoing_;
  ULONG incoming_;
};

}  // namespace os2
