// pmdef.h - the Presentation Manager layer's types, structures and constants, with the values PM
// gives them. Handles are 32-bit numbers; a window handle is an X window id, HWND_DESKTOP the root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os2def.h"  // ULONG, LONG, BOOL, HWND, PSZ, NULLHANDLE ...

// BOOL results, as macros so that a header defining them the same way can sit beside this one.
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

using HAB = ULONG;      // anchor block: one display connection, one per thread
using HPS = ULONG;      // presentation space
using HDC = ULONG;      // device context
using HBITMAP = ULONG;  // off-screen bitmap
using HMF = ULONG;      // what DevCloseDC returns
using PLONG = LONG*;
using PBYTE = BYTE*;
using PDEVOPENDATA = PSZ*;

struct POINTL {
  LONG x;
  LONG y;
};
using PPOINTL = POINTL*;

// A rectangle; its lower-left corner is inside it, its upper-right corner just outside.
struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};
using PRECTL = RECTL*;

struct SIZEL {
  LONG cx;
  LONG cy;
};
using PSIZEL = SIZEL*;

struct RGB2 {
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
  BYTE fcOptions;
};

struct BITMAPINFOHEADER2 {
  ULONG cbFix;  // length of the structure: 16 (up to cBitCount) to 64 (all of it)
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
};
using PBITMAPINFOHEADER2 = BITMAPINFOHEADER2*;

// The header's fields followed by a colour table of (here) one entry.
struct BITMAPINFO2 {
  ULONG cbFix;
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
  RGB2 argbColor[1];
};
using PBITMAPINFO2 = BITMAPINFO2*;

static_assert(sizeof(BITMAPINFOHEADER2) == 64, "the full bitmap header is 64 bytes");
static_assert(offsetof(BITMAPINFOHEADER2, ulCompression) == 16, "the short header is 16 bytes");
static_assert(offsetof(BITMAPINFO2, argbColor) == sizeof(BITMAPINFOHEADER2),
              "the colour table follows the header");
static_assert(sizeof(BITMAPINFO2) == 68, "header and one colour entry");

// Windows.
inline constexpr HWND HWND_DESKTOP = 1;

// Device contexts.
inline constexpr LONG OD_MEMORY = 8;
inline constexpr HDC DEV_ERROR = 0;
inline constexpr HMF DEV_OK = 1;

// Presentation spaces: units, type, association.
inline constexpr ULONG PU_PELS = 0x0008;
inline constexpr ULONG PS_UNITS = 0x00FC;
inline constexpr ULONG GPIT_NORMAL = 0x0000;
inline constexpr ULONG GPIT_MICRO = 0x1000;
inline constexpr ULONG GPIA_NOASSOC = 0x0000;
inline constexpr ULONG GPIA_ASSOC = 0x4000;

// Results of the graphics calls.
inline constexpr LONG GPI_ERROR = 0;
inline constexpr LONG GPI_OK = 1;
inline constexpr HBITMAP HBM_ERROR = 0xFFFFFFFF;

// Bitmaps and blits.
inline constexpr ULONG CBM_INIT = 0x0004;
inline constexpr LONG ROP_SRCCOPY = 0xCC;
inline constexpr ULONG BBO_OR = 0;
inline constexpr ULONG BBO_AND = 1;
inline constexpr ULONG BBO_IGNORE = 2;
inline constexpr ULONG DBM_NORMAL = 0;
inline constexpr LONG CLR_BACKGROUND = 0;
