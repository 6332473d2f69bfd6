// pmgpi.h - the device and graphics services of the Presentation Manager layer: memory device
// contexts, the presentation spaces associated with them, bitmaps in the display's own format
// and same-size copies between presentation spaces. What the layer does not support fails. No
// call throws, as in pmwin.h.
#pragma once

#include "pmdef.h"

// Only OD_MEMORY: a memory device context compatible with the display. The token, the open data
// and hdcComp are accepted as given. DEV_ERROR (NULLHANDLE) on failure.
HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData,
              HDC hdcComp) noexcept;
// DEV_OK; DEV_ERROR for an unknown context or one a presentation space is still associated with.
HMF DevCloseDC(HDC hdc) noexcept;

// A presentation space in pels associated with a memory device context (GPIA_ASSOC required;
// GPIT_MICRO or GPIT_NORMAL). GPI_ERROR (NULLHANDLE) on failure.
HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions) noexcept;
// Deselects its bitmap and frees the device context for another presentation space.
BOOL GpiDestroyPS(HPS hps) noexcept;

// The device's bitmap formats as (planes, bits per pel) pairs; the display has one: (1, depth).
// Fills at most lCount values.
BOOL GpiQueryDeviceBitmapFormats(HPS hps, LONG lCount, PLONG alArray) noexcept;

// A bitmap of pbmpNew's size in the device's format (cPlanes 1, cBitCount the display's depth);
// no initial bits (flOptions 0). pbmiInfoTable is not needed. GPI_ERROR on failure.
HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable) noexcept;
// Selects hbm (NULLHANDLE: none) into a memory presentation space; a bitmap is selected into one
// presentation space at most. Returns the bitmap selected before (or NULLHANDLE), HBM_ERROR on
// failure.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) noexcept;
// FALSE while the bitmap is selected into a presentation space. The display memory of the latest
// deleted bitmap is kept for the next bitmap of the same size made on the anchor block (until
// WinTerminate), so a repeated grab costs no new memory.
BOOL GpiDeleteBitmap(HBITMAP hbm) noexcept;
// Fills pbmpData's first pbmpData->cbFix bytes (16 to 64): size, planes, bits per pel.
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) noexcept;

// Copies between presentation spaces. aptlPoints: the target's lower-left and upper-right
// corners, then the source's lower-left (and, with lCount 4, upper-right) corner; upper-right
// corners lie just outside. Only ROP_SRCCOPY and a source of the target's size. GPI_OK once the
// copy is queued (nothing the server could refuse is left unchecked; it goes out with the next
// request that waits, at the latest when a screen presentation space drawn into is released), or
// GPI_ERROR.
LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop,
               ULONG flOptions) noexcept;
