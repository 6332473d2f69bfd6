// pelisnap.cc - the window grab module: the entry points and the grab itself.
#include "pelisnap.h"

#include <memory>
#include <new>

TVPLUGIN_DESCRIPTION("Bitmap acquire Plug-in for Vidora");

namespace pelisnap {

RECTL rtl;
POINTL ptl;
HWND hWndVidora;
HBITMAP hbmGrabbed;
HPS hps;
HAB hab;

namespace {

constexpr LONG kPaintX = 300;
constexpr LONG kPaintY = 300;

// What one grab makes besides its bitmap, each released when the grab ends, in reverse order.
template <typename Handle, void (*Release)(Handle) noexcept>
class Owned {
 public:
  explicit Owned(Handle handle) noexcept : handle_(handle) {}
  ~Owned() {
    if (handle_ != NULLHANDLE) Release(handle_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Handle get() const noexcept { return handle_; }

 private:
  Handle handle_;
};

void CloseDc(HDC hdc) noexcept { DevCloseDC(hdc); }
void DestroyMemoryPs(HPS hps) noexcept {
  GpiSetBitmap(hps, NULLHANDLE);  // the bitmap outlives its presentation space
  GpiDestroyPS(hps);
}
void ReleasePs(HPS hps) noexcept { WinReleasePS(hps); }

using MemoryDC = Owned<HDC, CloseDc>;
using MemoryPS = Owned<HPS, DestroyMemoryPs>;
using ScreenPS = Owned<HPS, ReleasePs>;

// The bitmap's header values; the same go into the header part of the information block.
template <class Header>
void FillHeader(Header& h, SHORT sWidth, SHORT sHeight, const LONG (&alData)[2]) noexcept {
  h.cbFix = sizeof(BITMAPINFOHEADER2);
  h.cx = static_cast<ULONG>(LONG{sWidth});
  h.cy = static_cast<ULONG>(LONG{sHeight});
  h.cPlanes = static_cast<USHORT>(alData[0]);
  h.cBitCount = static_cast<USHORT>(alData[1]);
  h.ulCompression = 0;
  h.cbImage = 0;  // no initial bits are passed
  h.cxResolution = 70;
  h.cyResolution = 70;
  h.cclrUsed = 2;
  h.cclrImportant = 0;
  h.usUnits = 0;
  h.usReserved = 0;
  h.usRecording = 0;
  h.usRendering = 0;
  h.cSize1 = 0;
  h.cSize2 = 0;
  h.ulColorEncoding = 0;
  h.ulIdentifier = 0;
}

// Deletes the bitmap of the grab before. A new grab replaces it; deleting it first lets the new
// bitmap take its place in the display server.
void DropGrab() noexcept {
  if (hbmGrabbed != NULLHANDLE) GpiDeleteBitmap(hbmGrabbed);
  hbmGrabbed = NULLHANDLE;
}

// Paints the latest grab on the desktop with its lower-left corner at rtl's.
void PaintGrab() noexcept {
  hps = WinGetScreenPS(HWND_DESKTOP);
  POINTL target{rtl.xLeft, rtl.yBottom};
  WinDrawBitmap(hps, hbmGrabbed, nullptr, &target, 0, CLR_BACKGROUND, DBM_NORMAL);
  WinReleasePS(hps);
  hps = NULLHANDLE;
}

}  // namespace

HBITMAP ScreenRectl2Bitmap() noexcept {
  PSZ pszData[4] = {const_cast<PSZ>("Display"), nullptr, nullptr, nullptr};
  SIZEL sizlPage{0, 0};
  const SHORT sWidth = static_cast<SHORT>(rtl.xRight - rtl.xLeft);
  const SHORT sHeight = static_cast<SHORT>(rtl.yTop - rtl.yBottom);

  MemoryDC hdcMem(DevOpenDC(hab, OD_MEMORY, "*", 4, pszData, NULLHANDLE));
  if (hdcMem.get() == NULLHANDLE) return NULLHANDLE;
  MemoryPS hpsMem(GpiCreatePS(hab, hdcMem.get(), &sizlPage, PU_PELS | GPIT_MICRO | GPIA_ASSOC));
  if (hpsMem.get() == NULLHANDLE) return NULLHANDLE;

  LONG alData[2] = {0, 0};
  GpiQueryDeviceBitmapFormats(hpsMem.get(), 2, alData);
  std::unique_ptr<BITMAPINFO2> pbmi(new (std::nothrow) BITMAPINFO2{});
  if (!pbmi) return NULLHANDLE;
  BITMAPINFOHEADER2 bmp{};
  FillHeader(bmp, sWidth, sHeight, alData);
  FillHeader(*pbmi, sWidth, sHeight, alData);

  const HBITMAP hbm = GpiCreateBitmap(hpsMem.get(), &bmp, 0, nullptr, pbmi.get());
  if (hbm == NULLHANDLE) return NULLHANDLE;
  GpiSetBitmap(hpsMem.get(), hbm);

  POINTL aptl[4] = {
      {0, 0},
      {sWidth, sHeight},
      {ptl.x + rtl.xLeft, ptl.y + rtl.yBottom},
      {ptl.x + rtl.xRight, ptl.y + rtl.yTop},
  };
  // The copy's own screen PS, not the global one the paint holds.
  ScreenPS hps(WinGetScreenPS(HWND_DESKTOP));
  GpiBitBlt(hpsMem.get(), hps.get(), 4, aptl, ROP_SRCCOPY, BBO_IGNORE);
  return hbm;
}

}  // namespace pelisnap

// No exception can cross an entry point: the layer's calls are noexcept (they turn anything
// thrown into their failure values), and so is all that this module does around them.

APIRET PLINIT(PLCALLS* /*calls*/, HWND hwnd, ULONG /*version*/) {
  using namespace pelisnap;
  if (hab == NULLHANDLE) hab = WinInitialize(0);  // a repeated PLINIT keeps its anchor block
  hWndVidora = hwnd;
  return 0;
}

APIRET PLPRESS(unsigned char /*key*/, unsigned char /*skey*/) {
  using namespace pelisnap;
  ptl = POINTL{0, 0};
  WinMapWindowPoints(hWndVidora, HWND_DESKTOP, &ptl, 1);
  WinQueryWindowRect(hWndVidora, &rtl);
  DropGrab();
  hbmGrabbed = ScreenRectl2Bitmap();
  rtl.xLeft = kPaintX;
  rtl.yBottom = kPaintY;
  if (hbmGrabbed != NULLHANDLE) PaintGrab();
  return 0;
}

APIRET PLDONE() {
  using namespace pelisnap;
  DropGrab();
  if (hab != NULLHANDLE) WinTerminate(hab);
  hab = NULLHANDLE;
  return 0;
}
