// dospipe.h - named pipes over Unix-domain stream sockets.
//
// A pipe name "\PIPE\NAME" is the socket NAME in the pipe directory: $VIDORA_PIPE_DIR when set,
// else $XDG_RUNTIME_DIR/vidora-pipes, else /tmp/vidora-pipes-<uid>. Semantics: one instance;
// the server end never blocks; a disconnect drops the client and keeps the pipe listening.
// Return codes (the one place they are documented) are listed with each call's implementation.
#pragma once

#include <string>

#include "os2def.h"

// DosOpen open flags and modes (the ones a client of a pipe uses).
inline constexpr ULONG FILE_NORMAL = 0x0000;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;

// DosCreateNPipe open and pipe modes.
inline constexpr ULONG NP_ACCESS_DUPLEX = 0x0002;
inline constexpr ULONG NP_INHERIT = 0x0000;
inline constexpr ULONG NP_WRITEBEHIND = 0x0000;
inline constexpr ULONG NP_NOWAIT = 0x8000;
inline constexpr ULONG NP_TYPE_BYTE = 0x0000;
inline constexpr ULONG NP_READMODE_BYTE = 0x0000;

// Client side: open an existing pipe for reading and writing.
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);
// Server side: create the pipe, wait for a client without blocking, drop the client.
APIRET DosCreateNPipe(PCSZ pszName, PHPIPE pHpipe, ULONG openMode, ULONG pipeMode, ULONG cbOutbuf,
                      ULONG cbInbuf, ULONG msec);
APIRET DosConnectNPipe(HPIPE hpipe);
APIRET DosDisConnectNPipe(HPIPE hpipe);
// Either side.
APIRET DosClose(HFILE hFile);
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);

// Where the pipe of a name lives: the socket path, after the directory checks.
APIRET PipeSocketPath(PCSZ pipeName, std::string* socketPath);
