// The named-pipe calls: arguments checked, the handle looked up, the end's own work done under
// its lock. The codes are tabled in dospipe.h.
#include "dospipe.h"

#include <memory>
#include <new>

#include "dospipe_end.h"
#include "dospipe_handles.h"
#include "dospipe_lock.h"
#include "dospipe_peer.h"
#include "dospipe_socket.h"
#include "pipe_place.h"
#include "pipedir.h"

using os2::ClientEnd;
using os2::PipeEnd;
using os2::ServerEnd;

namespace {

// What DosCreateNPipe can build: a duplex, non-blocking byte pipe of one instance.
bool SupportedModes(ULONG openMode, ULONG pipeMode) {
  // Only the low two bits, the access mode, are judged; other open-mode bits pass unexamined.
  if ((openMode & 0x0003) != NP_ACCESS_DUPLEX) return false;
  if ((pipeMode & NP_NOWAIT) == 0) return false;
  if ((pipeMode & (NP_TYPE_MESSAGE | NP_READMODE_MESSAGE)) != 0) return false;
  // The instance count must be exactly 1: 0x8001 (NP_NOWAIT and one instance) passes, 0x8002 does
  // not.
  return (pipeMode & NP_ICOUNT) == 1;
}

// Hands the end to the handle table, which shares its ownership from then on. `*handle` is written
// only on success, so the NULLHANDLE both callers stored first survives a failure.
APIRET Register(std::shared_ptr<PipeEnd> end, PHFILE handle) {
  HFILE h = os2::AddPipeEnd(std::move(end));
  if (h == NULLHANDLE) return ERROR_TOO_MANY_OPEN_FILES;
  *handle = h;
  return NO_ERROR;
}

// The server end `hpipe` stands for; none, with the code in `rc`, if it stands for no end or for
// a client's. The caller takes its lock, which the analysis then checks against the call.
std::shared_ptr<ServerEnd> FindServer(HPIPE hpipe, APIRET* rc) {
  std::shared_ptr<PipeEnd> end = os2::FindPipeEnd(hpipe);
  ServerEnd* server = end ? end->AsServer() : nullptr;
  *rc = !end ? ERROR_INVALID_HANDLE : server == nullptr ? ERROR_BAD_PIPE : NO_ERROR;
  if (server == nullptr) return nullptr;
  // The aliasing constructor: the result points at the ServerEnd but shares ownership with the
  // PipeEnd pointer, so the end outlives a DosClose on another thread while a caller still works
  // on it.
  return std::shared_ptr<ServerEnd>(std::move(end), server);
}

}  // namespace

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG /*cbFile*/,
               ULONG /*ulAttribute*/, ULONG /*fsOpenFlags*/, ULONG /*fsOpenMode*/,
               PVOID /*peaop2*/) {
  if (phf == nullptr) return ERROR_INVALID_PARAMETER;
  *phf = NULLHANDLE;
  // Strings and ends are allocated below; the catch turns running out of memory into a return
  // code, so that this exception does not reach the caller.
  try {
    os2::PipePaths paths;
    if (APIRET rc = os2::ResolvePipe(pszFileName, &paths); rc != NO_ERROR) return rc;
    std::unique_ptr<ClientEnd> end;
    if (APIRET rc = ClientEnd::Open(paths, &end); rc != NO_ERROR) return rc;
    if (APIRET rc = Register(std::move(end), phf); rc != NO_ERROR) return rc;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Reported only once the handle is registered; a caller that doesn't care may pass null.
  if (pulAction != nullptr) *pulAction = FILE_EXISTED;
  return NO_ERROR;
}

APIRET DosCreateNPipe(PCSZ pszName, PHPIPE pHpipe, ULONG openMode, ULONG pipeMode, ULONG cbOutbuf,
                      ULONG cbInbuf, ULONG /*msec*/) {
  if (pHpipe == nullptr) return ERROR_INVALID_PARAMETER;
  *pHpipe = NULLHANDLE;
  // Checked after the handle is cleared, so unsupported modes leave NULLHANDLE behind too, and
  // before the name is resolved.
  if (!SupportedModes(openMode, pipeMode)) return ERROR_INVALID_PARAMETER;
  try {
    os2::PipePaths paths;
    if (APIRET rc = os2::ResolvePipe(pszName, &paths); rc != NO_ERROR) return rc;
    std::unique_ptr<ServerEnd> end;
    if (APIRET rc = ServerEnd::Create(paths, cbOutbuf, cbInbuf, &end); rc != NO_ERROR) return rc;
    return Register(std::move(end), pHpipe);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

APIRET DosConnectNPipe(HPIPE hpipe) {
  APIRET rc = NO_ERROR;
  std::shared_ptr<ServerEnd> server = FindServer(hpipe, &rc);
  if (!server) return rc;
  // Declared after `server`, so on return the lock is released before the reference is dropped;
  // the mutex lives inside the end and must not go first.
  base::MutexLock hold(server->Lock());
  return server->Connect();
}

APIRET DosDisConnectNPipe(HPIPE hpipe) {
  APIRET rc = NO_ERROR;
  std::shared_ptr<ServerEnd> server = FindServer(hpipe, &rc);
  if (!server) return rc;
  base::MutexLock hold(server->Lock());
  return server->Disconnect();
}

APIRET DosClose(HFILE hFile) {
  // Taken out of the table first, so later lookups of this handle fail. A call that has already
  // found the end keeps its own reference and can finish.
  std::shared_ptr<PipeEnd> end = os2::RemovePipeEnd(hFile);
  if (!end) return ERROR_INVALID_HANDLE;
  // Wait out a call in progress on another thread; the end goes with the last holder.
  { base::MutexLock hold(end->Lock()); }
  return NO_ERROR;
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  if (pcbActual == nullptr) return ERROR_INVALID_PARAMETER;
  *pcbActual = 0;
  // A null buffer is accepted for a zero-byte read, which still goes to the end and can return its
  // code.
  if (pBuffer == nullptr && cbRead != 0) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<PipeEnd> end = os2::FindPipeEnd(hFile);
  if (!end) return ERROR_INVALID_HANDLE;
  base::MutexLock hold(end->Lock());
  return end->Read(pBuffer, cbRead, pcbActual);
}

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  if (pcbActual == nullptr) return ERROR_INVALID_PARAMETER;
  *pcbActual = 0;
  if (pBuffer == nullptr && cbWrite != 0) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<PipeEnd> end = os2::FindPipeEnd(hFile);
  if (!end) return ERROR_INVALID_HANDLE;
  // Held through the whole transfer, so calls on one end run one at a time, while calls on
  // different ends do not wait for each other here.
  base::MutexLock hold(end->Lock());
  return end->Write(pBuffer, cbWrite, pcbActual);
}

APIRET PipeServerPid(PCSZ pipeName, ULONG* pid) {
  if (pid == nullptr) return ERROR_INVALID_PARAMETER;
  *pid = 0;
  os2::PipePaths paths;
  if (APIRET rc = os2::ResolvePipe(pipeName, &paths); rc != NO_ERROR) return rc;
  // The server is identified through its lock file, so no handle is needed and no connection is
  // made to the pipe.
  pid_t server = os2::ServerLockPid(paths.lock);
  if (server <= 0) return ERROR_FILE_NOT_FOUND;
  *pid = static_cast<ULONG>(server);
  return NO_ERROR;
}

APIRET PipeClientPid(PCSZ pipeName, ULONG* pid) {
  if (pid == nullptr) return ERROR_INVALID_PARAMETER;
  *pid = 0;
  os2::PipePaths paths;
  if (APIRET rc = os2::ResolvePipe(pipeName, &paths); rc != NO_ERROR) return rc;
  // Goes in two steps: the lock file gives the server's pid, and that pid with the socket path
  // leads to the client at its other end.
  pid_t client = os2::ServerPeerPid(os2::ServerLockPid(paths.lock), paths.socket);
  if (client <= 0) return ERROR_FILE_NOT_FOUND;
  *pid = static_cast<ULONG>(client);
  return NO_ERROR;
}

APIRET PipePeerPid(HPIPE hpipe, ULONG* pid) {
  if (pid == nullptr) return ERROR_INVALID_PARAMETER;
  *pid = 0;
  std::shared_ptr<PipeEnd> end = os2::FindPipeEnd(hpipe);
  if (!end) return ERROR_INVALID_HANDLE;
  base::MutexLock hold(end->Lock());
  os2::WaitTarget target = end->Waitable();
  // A listening server end has a descriptor but no peer, so `connected` decides, not the
  // descriptor; -1 then falls into the same not-connected answer as a failed peer lookup.
  pid_t peer = target.connected ? os2::PeerPid(target.fd) : -1;
  if (peer <= 0) return ERROR_PIPE_NOT_CONNECTED;
  *pid = static_cast<ULONG>(peer);
  return NO_ERROR;
}
