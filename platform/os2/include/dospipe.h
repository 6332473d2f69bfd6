// dospipe.h - named pipes over Unix-domain stream sockets.
//
// Where a pipe lives: "\PIPE\NAME" is the socket NAME in the pipe directory: $VIDORA_PIPE_DIR when
// set, else $XDG_RUNTIME_DIR/vidora-pipes, else /tmp/vidora-pipes-<uid>. The directory is made with
// mode 0700 when missing (whatever the umask); a directory that is a symbolic link, is owned by
// another user, is open to group or others or is closed to its owner is refused, and nothing is
// made in it (PipeDirectoryRefusal, pipe_place.h, says why). The name's prefix and its one
// component are case-blind, as on OS/2: the socket is named in upper case, so "\pipe\brooktree" and
// "\PIPE\BROOKTREE" are the same pipe. Beside the socket, NAME.lock is held by the server for the
// pipe's whole life: it makes one server of two racing creators, lets the next server take over a
// socket that a dead one left behind, and holds the server's pid (PipeServerPid, pipe_place.h). The
// socket and the lock file get mode 0600 whatever the umask.
//
// Semantics: one instance; the server end never blocks (connecting listens and returns at once;
// reads and writes take a waiting client on the way); the client end never blocks either; a
// disconnect drops the client and keeps the pipe for the next one. Only the same user is served:
// each end checks the other's uid and drops a peer of another user. No write raises SIGPIPE.
//
// How a client learns that the one instance is taken: a listening server keeps a backlog of
// exactly one, so a second client's connect is refused at once (ERROR_PIPE_BUSY); once the server
// has taken its client it stops listening, and a client that then finds the socket dead while
// NAME.lock is held knows the pipe is served and busy. A dead socket with a free lock is a pipe
// that no longer exists (ERROR_FILE_NOT_FOUND).
//
// A pipe outlives what happens to its directory: a server end whose socket or lock file is
// removed or replaced by another file (or whose whole directory goes) finds out at its next
// call. Listening, it stops, and its reads and writes say ERROR_BROKEN_PIPE until it is
// disconnected and connected again; DosConnectNPipe then makes the directory, the lock file and
// the socket again, under the same handle and the same rules as at the start (a directory that
// is refused now stays refused). Connected, it keeps its client and looks at nothing: the files
// are made again when it connects for its next client.
//
// Every call that fails stores 0 in its count and NULLHANDLE in its handle out-parameter. The
// codes each call gives are listed with it.
#pragma once

#include <string>

#include "os2def.h"

// DosOpen open flags and modes (the ones a client of a pipe uses).
inline constexpr ULONG FILE_NORMAL = 0x0000;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
// DosOpen's action word after a successful open of an existing pipe.
inline constexpr ULONG FILE_EXISTED = 0x0001;

// DosCreateNPipe open and pipe modes.
inline constexpr ULONG NP_ACCESS_DUPLEX = 0x0002;
inline constexpr ULONG NP_INHERIT = 0x0000;
inline constexpr ULONG NP_WRITEBEHIND = 0x0000;
inline constexpr ULONG NP_NOWAIT = 0x8000;
inline constexpr ULONG NP_TYPE_BYTE = 0x0000;
inline constexpr ULONG NP_READMODE_BYTE = 0x0000;
inline constexpr ULONG NP_TYPE_MESSAGE = 0x0400;
inline constexpr ULONG NP_READMODE_MESSAGE = 0x0100;
inline constexpr ULONG NP_ICOUNT = 0x00FF;  // the instance count's bits of the pipe mode

// Client side: open an existing pipe for reading and writing. Flags and mode are not looked at:
// a pipe is always opened for both directions, and only if it exists.
//   NO_ERROR                    attached; the server takes the client at its next call;
//                               *pulAction, when given, is FILE_EXISTED
//   ERROR_FILE_NOT_FOUND        no such pipe: no socket, or one nobody serves
//   ERROR_PIPE_BUSY             the instance is taken: a client is attached or waiting, or the
//                               server is between two clients
//   ERROR_PATH_NOT_FOUND        not "\PIPE\" and one plain component (empty, ".", "..", a '/',
//                               a '\' or a control character), or the pipe directory cannot be
//                               made
//   ERROR_ACCESS_DENIED         the pipe directory is refused, or the server runs as another
//                               user
//   ERROR_FILENAME_EXCED_RANGE  the socket's path is too long for a socket
//   ERROR_INVALID_PARAMETER     a null name or handle pointer
//   ERROR_TOO_MANY_OPEN_FILES   out of descriptors or handles
//   ERROR_NOT_ENOUGH_MEMORY     out of memory
APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PVOID peaop2);

// Server side: create the pipe. The buffer sizes are asked of the kernel for each client's
// socket; the time-out is not used.
//   NO_ERROR                    created; it listens from DosConnectNPipe on
//   ERROR_PIPE_BUSY             another end already serves this pipe
//   ERROR_INVALID_PARAMETER     a mode this layer lacks (not duplex, not NP_NOWAIT, message
//                               mode, instances other than 1) or a null pointer
//   ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE,
//   ERROR_TOO_MANY_OPEN_FILES, ERROR_NOT_ENOUGH_MEMORY   as DosOpen (ERROR_ACCESS_DENIED also
//                               when the lock file is not this user's regular file)
APIRET DosCreateNPipe(PCSZ pszName, PHPIPE pHpipe, ULONG openMode, ULONG pipeMode, ULONG cbOutbuf,
                      ULONG cbInbuf, ULONG msec);

// Server side: wait for a client without blocking. Makes the pipe's directory, lock file and
// socket again first if they were lost (see above).
//   NO_ERROR                    a client is attached (taken now, or before)
//   ERROR_PIPE_NOT_CONNECTED    no client is waiting; the pipe is left listening
//   ERROR_BROKEN_PIPE           the attached client has gone: disconnect first
//   ERROR_PIPE_BUSY             the lock file was lost and another end serves the pipe now
//   ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE
//                               the lost directory or lock file cannot be made again (as
//                               DosCreateNPipe), or the socket cannot be bound there
//   ERROR_BAD_PIPE              a client's handle, or the socket cannot listen
//   ERROR_INVALID_HANDLE        no such handle
// When it could not listen (any code but NO_ERROR, ERROR_PIPE_NOT_CONNECTED, ERROR_BROKEN_PIPE,
// and ERROR_BAD_PIPE or ERROR_INVALID_HANDLE for a handle that is no server's), reads and writes
// say ERROR_BROKEN_PIPE until a later DosConnectNPipe listens.
APIRET DosConnectNPipe(HPIPE hpipe);

// Server side: drop the client.
//   NO_ERROR                    the client, if any, is dropped; the pipe no longer listens
//                               (clients get ERROR_PIPE_BUSY) until the next DosConnectNPipe
//   ERROR_BAD_PIPE, ERROR_INVALID_HANDLE   as DosConnectNPipe
APIRET DosDisConnectNPipe(HPIPE hpipe);

// Either side, and pipe ends only: DosOpen opens nothing else, and a semaphore closes with
// DosCloseEventSem.
//   NO_ERROR                    closed; a server's socket and lock file are gone (unless other
//                               files have taken their places)
//   ERROR_INVALID_HANDLE        no such handle
APIRET DosClose(HFILE hFile);

//   NO_ERROR                    *pcbActual bytes arrived (at least one)
//   ERROR_NO_DATA               nothing to read just now
//   ERROR_PIPE_NOT_CONNECTED    a server end with no client (none was waiting)
//   ERROR_BROKEN_PIPE           the other end has gone and all it sent is read (a server keeps
//                               the dead client until it disconnects); or a server end lost its
//                               socket or lock file, or could not listen: disconnect and connect
//   ERROR_INVALID_PARAMETER     a null count, or a null buffer for a non-zero size
//   ERROR_INVALID_HANDLE        no such handle
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);

//   NO_ERROR                    *pcbActual bytes written: a short write (a record) goes whole,
//                               or not at all (0) while the pipe is full
//   ERROR_PIPE_NOT_CONNECTED    a server end with no client (none was waiting)
//   ERROR_BROKEN_PIPE           the other end has gone; or, as DosRead, a server end lost its
//                               socket or lock file, or could not listen
//   ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE   as DosRead
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual);

// Waits until a server begins to listen at the pipe pszName (it creates the pipe, or listens
// again for its next client), at most ulTimeout ms (SEM_INDEFINITE_WAIT, dossem.h: no limit). Only a
// beginning seen during the call counts: a caller that found the pipe busy or missing tries
// DosOpen again after it, and gives it a bound, since a server may have begun just before.
//   NO_ERROR                  a server began to listen
//   ERROR_SEM_TIMEOUT         the time ran out first
//   ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILENAME_EXCED_RANGE,
//   ERROR_INVALID_PARAMETER   as DosOpen gives them for the name
//   ERROR_TOO_MANY_OPEN_FILES the directory cannot be watched
APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeout);
