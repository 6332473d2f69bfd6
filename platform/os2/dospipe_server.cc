// The server's end of a pipe.
#include <unistd.h>

#include "dospipe.h"
#include "dospipe_end.h"
#include "dospipe_lock.h"
#include "dospipe_socket.h"

namespace os2 {

APIRET ServerEnd::Create(const PipePaths& paths, ULONG outgoing, ULONG incoming,
                         std::unique_ptr<ServerEnd>* end) {
  UniqueFd lock;
  if (APIRET rc = TakeServerLock(paths.lock, &lock); rc != NO_ERROR) return rc;
  // The lock is ours, so a socket file at the path is a dead server's: it goes now, and a
  // client meanwhile finds the pipe busy rather than gone.
  unlink(paths.socket.c_str());
  end->reset(new ServerEnd(paths, std::move(lock), outgoing, incoming));
  return NO_ERROR;
}

ServerEnd::ServerEnd(PipePaths paths, UniqueFd lock, ULONG outgoing, ULONG incoming)
    : paths_(std::move(paths)), lock_(std::move(lock)), outgoing_(outgoing), incoming_(incoming) {}

ServerEnd::~ServerEnd() {
  client_.reset();
  listener_.reset();
  // Both files go while the lock is still held, so no new server can have made them since.
  unlink(paths_.socket.c_str());
  unlink(paths_.lock.c_str());
}

void ServerEnd::TakeWaitingClient() {
  if (client_ || !listener_) return;
  for (;;) {
    UniqueFd client = AcceptWaiting(listener_.get());
    if (!client) return;
    if (!PeerIsSameUser(client.get())) continue;  // dropped: only this user drives the pipe
    SizeBuffers(client.get(), outgoing_, incoming_);
    client_ = std::move(client);
    // One instance: while the client is attached nobody else may even wait.
    listener_.reset();
    return;
  }
}

APIRET ServerEnd::Connect() {
  if (client_) return PeerHungUp(client_.get()) ? ERROR_BROKEN_PIPE : NO_ERROR;
  if (!listener_) {
    if (APIRET rc = ListenAt(paths_.socket, &listener_); rc != NO_ERROR) return rc;
  }
  TakeWaitingClient();
  return client_ ? NO_ERROR : ERROR_PIPE_NOT_CONNECTED;
}

APIRET ServerEnd::Disconnect() {
  client_.reset();
  listener_.reset();
  return NO_ERROR;
}

APIRET ServerEnd::Read(void* buffer, ULONG size, ULONG* received) {
  *received = 0;
  TakeWaitingClient();
  if (!client_) return ERROR_PIPE_NOT_CONNECTED;
  return ReceiveSome(client_.get(), buffer, size, received);
}

APIRET ServerEnd::Write(const void* buffer, ULONG size, ULONG* sent) {
  *sent = 0;
  TakeWaitingClient();
  if (!client_) return ERROR_PIPE_NOT_CONNECTED;
  return SendSome(client_.get(), buffer, size, sent);
}

WaitTarget ServerEnd::Waitable() const {
  if (client_) return {client_.get(), true, outgoing_};
  return {listener_.get(), false, outgoing_};
}

}  // namespace os2
