/*
 * tvplugin.h - the contract between the TV viewer (the host) and a plug-in module.
 *
 * The host loads a module as a shared library, resolves its three entry points by name,
 * calls PLINIT once with a table of services that reach the capture card, PLPRESS for each
 * key it forwards, and PLDONE before it unloads the module. Every entry point returns 0.
 *
 * Threads. Each declaration below carries a tag:
 *   [host-thread]  called by the host on its own thread, the one that calls every entry point;
 *                  never two at once.
 *   [any-thread]   may be called from any thread of the process, the module's own included, and
 *                  while the host's thread is in an entry point.
 *
 * After PLDONE: when PLDONE has returned, the module runs no thread of its own, and the host may
 * unload it. PLDONE does not end the module's use of the services: a PLPRESS after it may still
 * act, so the services must stay callable until the module is unloaded. The host may instead call
 * PLINIT again, which starts the module afresh. A module does not rely on PLDONE coming: its
 * unload (or the process's end) ends what PLDONE would. What each module does after PLDONE is
 * its own header's to say (fmbridge/fmbridge.h, snapview/pelisnap.h).
 *
 * C and C++. The platform types (ULONG, BOOL, APIRET, HWND) are the OS/2 layer's, from
 * platform/os2/types/os2types.h; everything else is fixed-width.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "os2types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host services. Addresses are 8-bit I2C addresses: the 7-bit address shifted left by one.
 * All of them [any-thread]: fmbridge calls I2CW from its link thread too, and that call may
 * overlap one made from PLPRESS on the host's thread. */
typedef int32_t (*PFN_I2CR)(ULONG addr);                                     /* read */
typedef void (*PFN_I2CW)(ULONG addr, ULONG first, ULONG second, ULONG fourth); /* write 2 bytes */
typedef BOOL (*PFN_I2CT)(ULONG addr);               /* presence test: non-zero if a device answers */
typedef void (*PFN_SWITCHMUTE)(ULONG on);           /* card audio mute */
typedef void (*PFN_SETREGISTER)(ULONG reg, ULONG value); /* chip register write */

/* The host service table. The procedures must stay callable from PLINIT until the module is
 * unloaded, PLDONE or not (see "After PLDONE" above); the table itself need not outlive PLINIT,
 * which copies it. */
typedef struct _PLCALLS {
  ULONG Total;                 /* host's own use; no module reads it */
  PFN_I2CR I2CR;               /* read from the I2C bus */
  PFN_I2CW I2CW;               /* write: address, first byte, second byte, 1 */
  PFN_I2CT I2CT;               /* presence test of an address */
  PFN_SWITCHMUTE SwitchMute;   /* mute the card's audio */
  PFN_SETREGISTER SetRegister; /* write a chip register */
  PFN_I2CT GetRegister;        /* read a chip register (same procedure type as I2CT) */
} PLCALLS;

/* 32-bit build: 28 bytes, offsets 0, 4, ... 24. 64-bit: the ULONG is padded to a pointer. */
#ifdef __cplusplus
#define TVPLUGIN_ASSERT(c, m) static_assert(c, m)
#else
#define TVPLUGIN_ASSERT(c, m) _Static_assert(c, m)
#endif
TVPLUGIN_ASSERT(offsetof(PLCALLS, Total) == 0, "Total at 0");
TVPLUGIN_ASSERT(offsetof(PLCALLS, I2CR) == 1 * sizeof(void*), "I2CR after Total");
TVPLUGIN_ASSERT(offsetof(PLCALLS, I2CW) == 2 * sizeof(void*), "I2CW");
TVPLUGIN_ASSERT(offsetof(PLCALLS, I2CT) == 3 * sizeof(void*), "I2CT");
TVPLUGIN_ASSERT(offsetof(PLCALLS, SwitchMute) == 4 * sizeof(void*), "SwitchMute");
TVPLUGIN_ASSERT(offsetof(PLCALLS, SetRegister) == 5 * sizeof(void*), "SetRegister");
TVPLUGIN_ASSERT(offsetof(PLCALLS, GetRegister) == 6 * sizeof(void*), "GetRegister");
TVPLUGIN_ASSERT(sizeof(PLCALLS) == 7 * sizeof(void*), "no tail padding");
#undef TVPLUGIN_ASSERT

/* Entry points: exported under exactly these names, with C linkage. */
#if defined(__GNUC__)
#define TVPLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define TVPLUGIN_EXPORT
#endif

/* [host-thread] Called once after loading, first of the three. `calls` need not outlive the
 * call. A module may start threads of its own here, which may call the services from then on. */
TVPLUGIN_EXPORT APIRET PLINIT(PLCALLS* calls, HWND hwnd, ULONG version);
/* [host-thread] Called for each key the host forwards: the character and a second key byte.
 * It may run while a thread of the module's own calls the services; the module serialises the
 * two itself. */
TVPLUGIN_EXPORT APIRET PLPRESS(unsigned char key, unsigned char skey);
/* [host-thread] Called once before the host unloads the module. It ends the threads PLINIT
 * started (and waits for them), not the module's use of the services; see "After PLDONE"
 * above. */
TVPLUGIN_EXPORT APIRET PLDONE(void);

/* The entry points' types, for a host that resolves them with dlsym. */
typedef APIRET (*PFN_PLINIT)(PLCALLS* calls, HWND hwnd, ULONG version);
typedef APIRET (*PFN_PLPRESS)(unsigned char key, unsigned char skey);
typedef APIRET (*PFN_PLDONE)(void);

/*
 * A module's description: a NUL-terminated string in the ELF section ".tvplugin.desc", which a
 * host can read from the file without loading it. Use once, at file scope in one source file.
 */
#define TVPLUGIN_DESCRIPTION(text) \
  __attribute__((section(".tvplugin.desc"), used)) static const char tvplugin_description[] = text

#ifdef __cplusplus
}
#endif
