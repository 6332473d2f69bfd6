// dossem.h - event semaphores, and the kernel's way to wait on a pipe: a semaphore tied to pipe
// handles with DosSetNPipeSem. (Waiting for a server to listen, DosWaitNPipe, is dospipe.h's.)
//
// A semaphore is posted or reset; posting counts, resetting returns the count and clears it. A
// waiter returns at once while it is posted. A pipe tied to a semaphore posts it when the pipe
// has bytes to read, when a client waits at a listening server end, and when the other end has
// gone; the state is looked at by the waiter, on the socket the handle stands for at the time of
// the wait, so a tie follows its handle through reconnections. A pipe call made by another
// thread during a wait is seen at the next wait.
//
// Bytes to read and a waiting client post the semaphore for as long as they last: whoever waits
// in a loop must read them (or take the client) between two waits. The other end going posts it
// once for that connection: a waiter that does not act on it then sleeps as if the pipe were
// quiet, never spins. Writes never post it, and nor does a full pipe.
//
// Semaphores are the process's own: unnamed, and handles never reused soon.
#pragma once

#include "os2def.h"

using HEV = ULONG;   // an event semaphore
using PHEV = HEV*;
using HSEM = ULONG;  // any semaphore; here always an event semaphore's HEV
using BOOL32 = ULONG;

// DosCreateEventSem attribute.
inline constexpr ULONG DC_SEM_SHARED = 0x01;  // accepted; every semaphore is the process's

// DosWaitEventSem time-outs, besides a number of milliseconds.
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFF;

// Creates a semaphore, posted once if fState is non-zero, else reset.
//   NO_ERROR
//   ERROR_INVALID_PARAMETER   a null phev, or an attribute other than DC_SEM_SHARED
//   ERROR_INVALID_NAME        a name: this layer's semaphores are unnamed
//   ERROR_TOO_MANY_HANDLES    out of descriptors, or 65535 semaphores open
//   ERROR_NOT_ENOUGH_MEMORY
APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);

// Closes a semaphore; its ties to pipes go with it.
//   NO_ERROR, ERROR_INVALID_HANDLE (no such semaphore)
//   ERROR_SEM_BUSY            a thread is waiting on it
APIRET DosCloseEventSem(HEV hev);

// Adds one to the post count, waking every waiter.
//   NO_ERROR                  posted (it was reset)
//   ERROR_ALREADY_POSTED      it was posted already; the count has still gone up by one
//   ERROR_TOO_MANY_POSTS      the count is at 65535; nothing changed
//   ERROR_INVALID_HANDLE
APIRET DosPostEventSem(HEV hev);

// Resets the semaphore; *pulPostCt gets the posts since the last reset.
//   NO_ERROR
//   ERROR_ALREADY_RESET       nothing was posted since; *pulPostCt is 0
//   ERROR_INVALID_PARAMETER   a null pulPostCt
//   ERROR_INVALID_HANDLE
APIRET DosResetEventSem(HEV hev, PULONG pulPostCt);

// Waits until the semaphore is posted, by a thread or by a pipe tied to it, at most ulTimeout
// ms (SEM_IMMEDIATE_RETURN: only looks; SEM_INDEFINITE_WAIT: no limit). Signals do not end it.
//   NO_ERROR                  posted (it stays posted until reset)
//   ERROR_TIMEOUT             the time ran out first
//   ERROR_INVALID_HANDLE      no such semaphore, or it was closed
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);

// Ties hsem to the pipe end of hpipe, with a key for DosQueryNPipeSemState. A handle has one
// semaphore: a second call moves the tie. Closing the handle or the semaphore undoes it.
//   NO_ERROR
//   ERROR_INVALID_HANDLE      no such pipe handle
//   ERROR_SEM_NOT_FOUND       no such semaphore
//   ERROR_NOT_ENOUGH_MEMORY
APIRET DosSetNPipeSem(HPIPE hpipe, HSEM hsem, ULONG ulKey);

// DosQueryNPipeSemState records.
inline constexpr unsigned char NPSS_EOI = 0;     // the end of the records
inline constexpr unsigned char NPSS_RDATA = 1;   // bytes to read: usAvail of them (at most 65535)
inline constexpr unsigned char NPSS_WSPACE = 2;  // room to write: usAvail bytes
inline constexpr unsigned char NPSS_CLOSE = 3;   // the other end has gone, or a server has no client
inline constexpr unsigned char NPSS_WAIT = 0x01; // fFlag: never set here

struct PIPESEMSTATE {
  unsigned char fStatus;
  unsigned char fFlag;
  USHORT usKey;
  USHORT usAvail;
};
using PPIPESEMSTATE = PIPESEMSTATE*;

// The state of each pipe tied to hsem, as records ended by one NPSS_EOI: a connected pipe gives
// NPSS_RDATA when it has bytes to read and NPSS_WSPACE when its other end is there, with the room
// left in its outgoing buffer (the whole buffer exactly when the other end has read everything
// written to it; less by the kernel's count of what is unread, which takes in its own overhead,
// otherwise); a pipe whose other end has gone (closed, not one that only stopped sending), or a
// server end without a client, gives NPSS_CLOSE.
//   NO_ERROR
//   ERROR_INVALID_PARAMETER   a null buffer
//   ERROR_BUFFER_OVERFLOW     cbBuf holds too few records; those that fit are filled in
//   ERROR_SEM_NOT_FOUND       no such semaphore
//   ERROR_NOT_ENOUGH_MEMORY
APIRET DosQueryNPipeSemState(HSEM hsem, PPIPESEMSTATE pnpss, ULONG cbBuf);
