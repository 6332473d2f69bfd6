// dosthread.h - threads and sleep, as the kernel and its C runtime give them, over pthreads.
//
// Threads started here are known to the layer by their TID until they are waited for. Their
// sleeps can be cut short from another thread, which is how an owner stops a polling thread
// promptly: set its stop flag, DosInterruptSleep it, DosWaitThread it.
#pragma once

#include "os2def.h"

using PTID = TID*;

// DosWaitThread options.
inline constexpr ULONG DCWW_WAIT = 0;    // wait until the thread has ended
inline constexpr ULONG DCWW_NOWAIT = 1;  // only look

// Starts start(arg) on a new thread with a stack of at least stackSize bytes (raised to the
// system's minimum when below it). `stack`, a caller's stack buffer, is not used: the system
// allocates the stack. Returns the new thread's TID (2 or more, never reused), or -1 when it
// cannot be started. An exception that leaves start ends only that thread.
int _beginthread(void (*start)(void*), void* stack, unsigned stackSize, void* arg);

// Waits for the thread *ptid to end (DCWW_WAIT) or tells whether it has (DCWW_NOWAIT). Once it
// is seen to have ended its TID is forgotten: a thread is waited for once.
//   NO_ERROR                     the thread has ended
//   ERROR_THREAD_NOT_TERMINATED  DCWW_NOWAIT, and it still runs
//   ERROR_INVALID_THREADID       not a thread of _beginthread, already waited for, 0 (any
//                                thread: not offered), or the calling thread itself
//   ERROR_INVALID_PARAMETER      a null ptid or another option
APIRET DosWaitThread(PTID ptid, ULONG option);

// Sleeps msec milliseconds (0: gives up the processor once).
//   NO_ERROR         slept the whole time
//   ERROR_INTERRUPT  cut short by DosInterruptSleep (only threads of _beginthread can be)
APIRET DosSleep(ULONG msec);

// Cuts short the sleep that thread `tid` is in, or else its next one: an interrupt made just
// before the thread goes to sleep is kept, never lost. One interrupt ends one sleep.
//   NO_ERROR, ERROR_INVALID_THREADID (not a thread of _beginthread, or already waited for)
APIRET DosInterruptSleep(TID tid);

