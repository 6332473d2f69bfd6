// lumitune_pipe.h - how an end of the link attaches to its pipe, the same at both ends: join an
// existing pipe as its client, or create it as its server (non-blocking, one instance, byte
// stream, the link's buffer sizes). Over the platform's named pipes.
#pragma once

#include "dospipe.h"
#include "lumitune.h"

namespace lumitune {

// DosOpen's flags and mode for a client: open the pipe if it exists, fail if it does not; read
// and write, no sharing restriction.
inline constexpr ULONG kClientOpenFlags = OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
inline constexpr ULONG kClientOpenMode = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;
// DosCreateNPipe's modes for the server: both directions; non-blocking byte stream, 1 instance.
inline constexpr ULONG kServerOpenMode = NP_ACCESS_DUPLEX | NP_INHERIT | NP_WRITEBEHIND;
inline constexpr ULONG kServerPipeMode = NP_NOWAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1;

// DosOpen's codes (dospipe.h).
inline APIRET OpenClientEnd(PCSZ name, HFILE* handle) {
  ULONG action = 0;  // always FILE_EXISTED for a pipe
  return DosOpen(name, handle, &action, 0, FILE_NORMAL, kClientOpenFlags, kClientOpenMode,
                 nullptr);
}

// DosCreateNPipe's codes (dospipe.h). The end listens from its first DosConnectNPipe on.
inline APIRET CreateServerEnd(PCSZ name, HPIPE* handle) {
  return DosCreateNPipe(name, handle, kServerOpenMode, kServerPipeMode, kPipeBufferSize,
                        kPipeBufferSize, 0);
}

}  // namespace lumitune
