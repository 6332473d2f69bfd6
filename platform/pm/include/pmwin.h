// pmwin.h - the window services of the Presentation Manager layer.
//
// Coordinates are PM's: the desktop's origin is the bottom-left pixel of the screen and y grows
// upward; a window's origin is its own bottom-left pixel. The calls that take no anchor block use
// the one WinInitialize made on the calling thread, and fail without one. No call throws: each
// runs under the layer's lock, where anything thrown (no memory, say) becomes its failure value.
#pragma once

#include "pmdef.h"

// Opens an anchor block: a connection to the X display named by $DISPLAY. flOptions must be 0.
// NULLHANDLE if there is no display or the thread already has an anchor block.
HAB WinInitialize(ULONG flOptions) noexcept;
// Frees everything made on the anchor block (bitmaps, presentation spaces, device contexts) and
// closes its connection.
BOOL WinTerminate(HAB hab) noexcept;

// Maps cwpt points from hwndFrom's coordinates to hwndTo's (either may be HWND_DESKTOP). On
// failure the points are left as they were. Between the desktop and a window whose parent is the
// root, the window's place is known from the server's notices, without a round trip, as of the
// latest word from the server; what is then copied from the screen with it is checked when the
// drawing ends (WinReleasePS) and, if the window had moved meanwhile, copied again from where it
// lies then. Other windows' places are asked for.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt) noexcept;
// The window's rectangle in its own coordinates: (0, 0, width, height). On failure the
// rectangle is made empty (all zero), so a size taken from it makes nothing. A window asked about
// once (here or by WinMapWindowPoints) is watched from then on: the server tells the layer of
// every change of its size, so that later questions cost no round trip, and the answer is the
// size as of the latest word from the server, whatever was asked before.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) noexcept;

// A presentation space on the whole screen (hwndDesktop must be HWND_DESKTOP). Copies from it
// see the windows on the screen, and drawing into it draws over them.
HPS WinGetScreenPS(HWND hwndDesktop) noexcept;
// Returns once what was drawn into the presentation space is on the screen (one round trip),
// taken from the screen where the windows lie as of then.
BOOL WinReleasePS(HPS hps) noexcept;

// Draws a bitmap (or the part pwrcSrc of it; nullptr: all of it) unstretched with its lower-left
// corner at pptlDst. Only DBM_NORMAL; the colours matter for monochrome bitmaps only. Like
// GpiBitBlt, it queues the copy: it goes out with the next request that waits, at the latest when
// the presentation space is released, which waits for it.
BOOL WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore,
                   LONG clrBack, ULONG fl) noexcept;
