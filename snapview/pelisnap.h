// pelisnap.h - the window grab module: on every key the host forwards, the screen area under the
// host's window is copied into a new bitmap, which is then painted on the desktop at (300, 300).
#pragma once

#include "pmgpi.h"
#include "pmwin.h"
#include "tvplugin.h"

// The module's promises beside the contract (include/tvplugin.h): it starts no thread and calls
// no service of the host's table.
//   PLINIT   takes the window and an anchor block (a PLINIT made again keeps its anchor block).
//   PLPRESS  drops the previous grab, copies the window's area, paints the copy.
//   PLDONE   releases the last grab and the anchor block; a PLPRESS after it grabs nothing.
namespace pelisnap {

// The module's state, zero at load. Coordinates are PM's (origin bottom-left, y upward).
extern RECTL rtl;           // the host window's rectangle; its lower-left corner then the paint point
extern POINTL ptl;          // the host window's origin on the desktop
extern HWND hWndVidora;     // the window handed to PLINIT
extern HBITMAP hbmGrabbed;  // the latest grab; the module deletes the one it replaces
extern HPS hps;             // the screen presentation space, held only while painting
extern HAB hab;             // the anchor block obtained in PLINIT

// Copies the desktop rectangle rtl + ptl into a new bitmap in the display's format and returns
// it; NULLHANDLE if its device context, presentation space, information block or bitmap cannot
// be made. Everything but the bitmap is released before it returns.
HBITMAP ScreenRectl2Bitmap() noexcept;

}  // namespace pelisnap
