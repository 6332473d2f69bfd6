// The PM layer's device contexts, presentation spaces, bitmaps and copies: pixel-exact copies in
// PM's coordinates, the ownership rules between them, and what the layer refuses.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pm_layer_test.h"

namespace {

using xtest::XBox;
using xtest::XClient;
using xtest::BitmapHeader;

// Paints known patterns in X windows, copies them between the screen and memory bitmaps with PM's
// calls, and compares the screen's pixels with the pattern. PM counts y upwards from the bottom
// and X downwards from the top, so places are converted between the two throughout. The other
// tests follow the chain of ownership: a bitmap is selected into a presentation space, which is
// associated with a device context, and all of them belong to an anchor block. They check which
// order of release is accepted, and that refused calls return the error value of their kind.
class PmBitmapTest : public xtest::PmLayerTest {
 protected:
  // The pattern of `seed` over the part of a window that starts at (x, y) in X's coordinates.
  static std::vector<uint32_t> PatternPart(int x, int y, unsigned width, unsigned height,
                                            uint32_t seed) {
    // Pixels are stored row by row from the top, left to right, the order in which the screen's
    // pixels are compared with them.
    std::vector<uint32_t> pixels;
    for (unsigned row = 0; row < height; ++row)
      for (unsigned col = 0; col < width; ++col)
        pixels.push_back(XClient::pattern(x + static_cast<int>(col), y + static_cast<int>(row), seed));
    return pixels;
  }
};

TEST_F(PmBitmapTest, CopiesScreenToBitmapAndBackPixelExactly) {
  // The window's PM rectangle on the desktop: (50, 1024 - 40 - 90) = (50, 894), 120x90.
  x().CreateWindow({50, 40, 120, 90}, 9);
  Memory m = MakeMemory(120, 90);
  const HPS screen = WinGetScreenPS(HWND_DESKTOP);
  ASSERT_NE(screen, NULLHANDLE);
  // The target's lower-left and upper-right corners come first, then the source's. Both rectangles
  // are 120x90: 170 - 50 = 120 and 984 - 894 = 90.
  POINTL grab[4] = {{0, 0}, {120, 90}, {50, 894}, {170, 984}};
  ASSERT_EQ(GpiBitBlt(m.ps, screen, 4, grab, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);

  // Back onto the desktop with its lower-left corner at (600, 100), three points this time; on
  // the screen for everyone once the PS is released.
  POINTL put[3] = {{600, 100}, {720, 190}, {0, 0}};
  // With three points the source has just its lower-left corner, and its size follows from the
  // target: 720 - 600 = 120 by 190 - 100 = 90.
  ASSERT_EQ(GpiBitBlt(screen, m.ps, 3, put, ROP_SRCCOPY, BBO_OR), GPI_OK);
  EXPECT_TRUE(WinReleasePS(screen));
  EXPECT_EQ(xtest::ComparePixels(xtest::ExpectedPattern(120, 90, 9),
                                     x().ScreenPixels(XBoxAtPm(600, 100, 120, 90)), 120),
            "");

  // Part of the bitmap: PM (10, 5)-(60, 25) is X rows 65..84 of the window, columns 10..59.
  const HPS again = WinGetScreenPS(HWND_DESKTOP);
  // The top edge of a PM rectangle is exclusive, so in the 90-row bitmap y from 5 to 25 becomes X
  // rows 90 - 25 = 65 up to, but not including, 90 - 5 = 85: 20 rows.
  RECTL part{10, 5, 60, 25};
  POINTL at{900, 600};
  ASSERT_TRUE(WinDrawBitmap(again, m.bitmap, &part, &at, 0, CLR_BACKGROUND, DBM_NORMAL));
  EXPECT_TRUE(WinReleasePS(again));
  EXPECT_EQ(xtest::ComparePixels(PatternPart(10, 65, 50, 20, 9),
                                     x().ScreenPixels(XBoxAtPm(900, 600, 50, 20)), 50),
            "");
}

// A window's place is handed out from the server's notices; a copy taken with it before the
// window moved is made again, at the new place, when the drawing ends.
TEST_F(PmBitmapTest, ACopyTakenJustBeforeTheWindowMovedIsMadeAgainWhereItLies) {
  const XBox from{50, 40, 120, 90}, to{400, 300, 120, 90};
  const Window window = x().CreateWindow(from, 9);
  Memory m = MakeMemory(120, 90);
  for (const char* when : {"place asked for", "place from the notices"}) {
    SCOPED_TRACE(when);
    XMoveWindow(x().dpy(), window, from.x, from.y);
    // Waits until the server has handled the move, so that the place asked for next is `from` and
    // not the one left by the round before.
    XSync(x().dpy(), False);
    RECTL size{};
    ASSERT_TRUE(WinQueryWindowRect(static_cast<HWND>(window), &size));
    POINTL origin{0, 0};
    ASSERT_TRUE(WinMapWindowPoints(static_cast<HWND>(window), HWND_DESKTOP, &origin, 1));
    ASSERT_EQ(origin.x, from.x);
    // The window's PM origin is its lower-left corner, hence the height of 90 is taken off as
    // well: 1024 - 40 - 90 = 894.
    ASSERT_EQ(origin.y, kScreenHeight - from.y - 90);

    XMoveWindow(x().dpy(), window, to.x, to.y);  // after the answer, before the copy
    // Paints the whole pattern at the new place, so that a copy made there can match it pixel for
    // pixel.
    x().fill(window, to.width, to.height, 9);
    const HPS screen = WinGetScreenPS(HWND_DESKTOP);
    // Uses the old origin on purpose: the rectangle (50, 894)-(170, 984) no longer holds the
    // window, whose lower-left corner is now at (400, 1024 - 300 - 90) = (400, 634).
    POINTL grab[4] = {{0, 0}, {120, 90}, origin, {origin.x + 120, origin.y + 90}};
    ASSERT_EQ(GpiBitBlt(m.ps, screen, 4, grab, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    POINTL put[3] = {{700, 100}, {820, 190}, {0, 0}};
    ASSERT_EQ(GpiBitBlt(screen, m.ps, 3, put, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    // The release ends the drawing, and that is when the stale copy is made again; the pixels must
    // not be compared before it.
    EXPECT_TRUE(WinReleasePS(screen));

    EXPECT_EQ(xtest::ComparePixels(xtest::ExpectedPattern(120, 90, 9),
                                       x().ScreenPixels(XBoxAtPm(700, 100, 120, 90)), 120),
              "");
    x().fill(x().root(), 1280, 1024, 0);  // nothing of this round is left for the next
    x().fill(window, to.width, to.height, 9);
  }
}

TEST_F(PmBitmapTest, ADeletedBitmapsMemoryServesTheNextOfItsSizeAndNoOther) {
  Memory m = MakeMemory(200, 100);
  const uint64_t one = x().PixmapBytesOfAllClients();
  // A bitmap that is still selected cannot be deleted, so it is taken out of its PS first.
  GpiSetBitmap(m.ps, NULLHANDLE);
  ASSERT_TRUE(GpiDeleteBitmap(m.bitmap));
  BITMAPINFOHEADER2 same = BitmapHeader(200, 100);
  const HBITMAP next = GpiCreateBitmap(m.ps, &same, 0, nullptr, nullptr);
  ASSERT_NE(next, GPI_ERROR);
  EXPECT_EQ(x().PixmapBytesOfAllClients(), one) << "the same memory again";
  ASSERT_TRUE(GpiDeleteBitmap(next));
  BITMAPINFOHEADER2 other = BitmapHeader(100, 100);
  ASSERT_NE(GpiCreateBitmap(m.ps, &other, 0, nullptr, nullptr), GPI_ERROR);
  // The 200x100 memory is spare again after the second deletion. Were it kept beside the new
  // 100x100 bitmap, the total would be above `one`; freed, it leaves a bitmap of half the pixels.
  EXPECT_LT(x().PixmapBytesOfAllClients(), one) << "the spare of another size is freed";
}

TEST_F(PmBitmapTest, DeviceBitmapFormatIsOnePlaneAtTheDisplaysDepth) {
  Memory m = MakeMemory(4, 4);
  LONG formats[3] = {-1, -1, -1};
  EXPECT_TRUE(GpiQueryDeviceBitmapFormats(m.ps, 2, formats));
  // Room for two values is announced in an array of three: 1 plane and 24 bits are stored, and the
  // third element must keep its -1.
  EXPECT_EQ((std::vector<LONG>{formats[0], formats[1], formats[2]}), (std::vector<LONG>{1, 24, -1}));
  formats[0] = formats[1] = -1;
  EXPECT_TRUE(GpiQueryDeviceBitmapFormats(m.ps, 1, formats));
  // With room for one value only the plane count is stored.
  EXPECT_EQ((std::vector<LONG>{formats[0], formats[1]}), (std::vector<LONG>{1, -1}));
  EXPECT_FALSE(GpiQueryDeviceBitmapFormats(m.ps, 0, formats));
  EXPECT_FALSE(GpiQueryDeviceBitmapFormats(m.dc, 2, formats)) << "a device context is no PS";
}

TEST_F(PmBitmapTest, RefusesBitmapsOfAnotherShapeOrWithInitialBits) {
  Memory m = MakeMemory(4, 4);
  struct Case {
    const char* name;
    void (*change)(BITMAPINFOHEADER2&);
    ULONG options;
  };
  const std::vector<Case> refused = {
      {"two planes", [](BITMAPINFOHEADER2& h) { h.cPlanes = 2; }, 0},
      {"32 bits per pel", [](BITMAPINFOHEADER2& h) { h.cBitCount = 32; }, 0},
      {"8 bits per pel", [](BITMAPINFOHEADER2& h) { h.cBitCount = 8; }, 0},
      {"no width", [](BITMAPINFOHEADER2& h) { h.cx = 0; }, 0},
      {"no height", [](BITMAPINFOHEADER2& h) { h.cy = 0; }, 0},
      {"wider than X allows", [](BITMAPINFOHEADER2& h) { h.cx = 40000; }, 0},
      {"a sign-extended negative width", [](BITMAPINFOHEADER2& h) { h.cx = 0xFFFFFF9C; }, 0},
      {"a header shorter than its shape", [](BITMAPINFOHEADER2& h) { h.cbFix = 12; }, 0},
      {"a header longer than it can be", [](BITMAPINFOHEADER2& h) { h.cbFix = 68; }, 0},
      {"initial bits", [](BITMAPINFOHEADER2&) {}, CBM_INIT},
  };
  // Each case spoils one thing in a header that is otherwise good, so the refusal can be put down
  // to that. The sign-extended width 0xFFFFFF9C, for one, is -100 read as a signed 32-bit number.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    BITMAPINFOHEADER2 header = BitmapHeader(10, 10);
    c.change(header);
    EXPECT_EQ(GpiCreateBitmap(m.ps, &header, c.options, nullptr, nullptr), GPI_ERROR);
  }
  BITMAPINFOHEADER2 shortHeader = BitmapHeader(10, 10);
  // The first 16 bytes are the length, width and height at 4 bytes each, then planes and bit count
  // at 2 each. A length of 12 stops before the last two, and 68 is more than the full header's 64.
  shortHeader.cbFix = 16;
  const HBITMAP made = GpiCreateBitmap(m.ps, &shortHeader, 0, nullptr, nullptr);
  EXPECT_NE(made, GPI_ERROR) << "the short header holds the whole shape";
  BITMAPINFOHEADER2 query{};
  // The caller's length limits how much is filled in, so it must be set before the query.
  query.cbFix = 16;
  query.cclrUsed = 77;  // beyond the 16 bytes asked for: untouched
  EXPECT_TRUE(GpiQueryBitmapInfoHeader(made, &query));
  EXPECT_EQ(query.cx, 10u);
  EXPECT_EQ(query.cBitCount, 24);
  EXPECT_EQ(query.cclrUsed, 77u);
}

TEST_F(PmBitmapTest, ABitmapIsSelectedIntoOnePsAtATimeAndDeletedOnlyWhenFree) {
  Memory a = MakeMemory(8, 8);
  Memory b = MakeMemory(8, 8);
  EXPECT_EQ(GpiSetBitmap(b.ps, a.bitmap), HBM_ERROR) << "a's bitmap is selected into a's PS";
  EXPECT_FALSE(GpiDeleteBitmap(a.bitmap));
  EXPECT_EQ(GpiSetBitmap(a.ps, NULLHANDLE), a.bitmap) << "returns what was selected";
  // The call swaps the selection: b's PS now holds a's bitmap and b's own is free, which is why
  // the deletion below succeeds.
  EXPECT_EQ(GpiSetBitmap(b.ps, a.bitmap), b.bitmap) << "a free bitmap can go anywhere";
  EXPECT_TRUE(GpiDeleteBitmap(b.bitmap));
  EXPECT_FALSE(GpiDeleteBitmap(b.bitmap)) << "already deleted";

  EXPECT_EQ(DevCloseDC(b.dc), DEV_ERROR) << "its PS is still associated";
  EXPECT_FALSE(WinReleasePS(b.ps)) << "a memory PS is destroyed, not released";
  // Destroying the PS frees both ends of the chain: the bitmap selected into it can be deleted and
  // the device context can be closed, which was refused just above.
  EXPECT_TRUE(GpiDestroyPS(b.ps));
  EXPECT_TRUE(GpiDeleteBitmap(a.bitmap)) << "destroying b's PS deselected it";
  EXPECT_EQ(DevCloseDC(b.dc), DEV_OK);
  EXPECT_EQ(DevCloseDC(b.dc), DEV_ERROR);

  const HPS screen = WinGetScreenPS(HWND_DESKTOP);
  EXPECT_FALSE(GpiDestroyPS(screen)) << "a screen PS is released, not destroyed";
  EXPECT_EQ(GpiSetBitmap(screen, NULLHANDLE), HBM_ERROR);
  EXPECT_TRUE(WinReleasePS(screen));
  EXPECT_EQ(GpiSetBitmap(a.dc, NULLHANDLE), HBM_ERROR) << "a device context is no PS";

  SIZEL page{0, 0};
  EXPECT_EQ(GpiCreatePS(hab_, a.dc, &page, PU_PELS | GPIA_ASSOC), GPI_ERROR) << "a.dc has a PS";
  // A device context without a PS, so that the next two refusals come from the options and not
  // from an association already there.
  const HDC freeDc = DevOpenDC(hab_, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  EXPECT_EQ(GpiCreatePS(hab_, freeDc, &page, PU_PELS | GPIA_NOASSOC), GPI_ERROR);
  EXPECT_EQ(GpiCreatePS(hab_, freeDc, &page, 0x0004 /* arbitrary units */ | GPIA_ASSOC), GPI_ERROR);
  EXPECT_EQ(DevOpenDC(hab_, 2 /* a queued printer */, "*", 0, nullptr, NULLHANDLE), DEV_ERROR);
  EXPECT_EQ(DevOpenDC(hab_ + 999, OD_MEMORY, "*", 0, nullptr, NULLHANDLE), DEV_ERROR);
}

TEST_F(PmBitmapTest, RefusesBlitsItDoesNotSupport) {
  Memory m = MakeMemory(50, 50);
  const SIZEL page{0, 0};
  SIZEL pageCopy = page;
  const HDC bareDc = DevOpenDC(hab_, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  // No bitmap is ever selected into this PS, so it has nothing to draw on; one of the cases below
  // needs that.
  const HPS barePs = GpiCreatePS(hab_, bareDc, &pageCopy, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  const HPS screen = WinGetScreenPS(HWND_DESKTOP);
  HPS otherThreadScreen = NULLHANDLE;
  HAB otherHab = NULLHANDLE;
  // An anchor block belongs to the thread that calls WinInitialize, so a second one takes a second
  // thread. Joining it at once makes both handles ready to read, and they stay in use after the
  // thread has ended.
  std::thread([&] {
    otherHab = WinInitialize(0);
    otherThreadScreen = WinGetScreenPS(HWND_DESKTOP);
  }).join();
  ASSERT_NE(otherThreadScreen, NULLHANDLE);

  struct Case {
    const char* name;
    HPS target;
    HPS source;
    LONG count;
    std::vector<POINTL> points;
    LONG rop;
    ULONG options;
  };
  // Target (0, 0)-(50, 50) and source (10, 10)-(60, 60) are both 50x50, so a case that uses these
  // points is refused for something else.
  const std::vector<POINTL> sameSize = {{0, 0}, {50, 50}, {10, 10}, {60, 60}};
  const std::vector<Case> refused = {
      {"another raster operation", m.ps, screen, 4, sameSize, 0xF0, BBO_IGNORE},
      {"two points", m.ps, screen, 2, sameSize, ROP_SRCCOPY, BBO_IGNORE},
      {"five points", m.ps, screen, 5, {{0, 0}, {50, 50}, {10, 10}, {60, 60}, {0, 0}}, ROP_SRCCOPY, BBO_IGNORE},
      {"a stretched source", m.ps, screen, 4, {{0, 0}, {50, 50}, {10, 10}, {110, 110}}, ROP_SRCCOPY, BBO_IGNORE},
      {"an empty target", m.ps, screen, 4, {{0, 0}, {0, 50}, {10, 10}, {10, 60}}, ROP_SRCCOPY, BBO_IGNORE},
      {"an inverted target", m.ps, screen, 4, {{50, 50}, {0, 0}, {60, 60}, {10, 10}}, ROP_SRCCOPY, BBO_IGNORE},
      {"an unknown option", m.ps, screen, 4, sameSize, ROP_SRCCOPY, 7},
      {"a PS without a bitmap", barePs, screen, 4, sameSize, ROP_SRCCOPY, BBO_IGNORE},
      {"a PS of another anchor block", m.ps, otherThreadScreen, 4, sameSize, ROP_SRCCOPY, BBO_IGNORE},
      {"a device context for a PS", m.dc, screen, 4, sameSize, ROP_SRCCOPY, BBO_IGNORE},
      {"coordinates beyond X's", screen, m.ps, 4, {{40000, 0}, {40050, 50}, {0, 0}, {50, 50}}, ROP_SRCCOPY, BBO_IGNORE},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // GpiBitBlt takes a pointer to points it could change, while the case is const, so each call
    // gets a copy.
    std::vector<POINTL> points = c.points;
    EXPECT_EQ(GpiBitBlt(c.target, c.source, c.count, points.data(), c.rop, c.options), GPI_ERROR);
  }
  std::vector<POINTL> points = sameSize;
  // The same points succeed once nothing else is wrong, which shows that the refusals above were
  // not due to them.
  EXPECT_EQ(GpiBitBlt(m.ps, screen, 4, points.data(), ROP_SRCCOPY, BBO_AND), GPI_OK);
  POINTL at{0, 0};
  EXPECT_FALSE(WinDrawBitmap(screen, m.bitmap, nullptr, &at, 0, 0, 0x0004 /* stretched */));
  // Reaches 10 pels beyond the right and top edges of the 50x50 bitmap; the part is refused, not
  // clipped.
  RECTL outside{40, 40, 60, 60};
  EXPECT_FALSE(WinDrawBitmap(screen, m.bitmap, &outside, &at, 0, 0, DBM_NORMAL));
  EXPECT_FALSE(WinDrawBitmap(otherThreadScreen, m.bitmap, nullptr, &at, 0, 0, DBM_NORMAL));
  EXPECT_TRUE(WinTerminate(otherHab));
}

TEST_F(PmBitmapTest, HandlesOfOneKindAreNeverTakenForAnother) {
  Memory m = MakeMemory(8, 8);
  const HPS screen = WinGetScreenPS(HWND_DESKTOP);
  const std::vector<ULONG> handles = {hab_, m.dc, m.ps, m.bitmap, screen};
  // Compares each pair of the five handles once, ten pairs in all. Distinct numbers across the
  // kinds let a call recognise a handle of the wrong kind, as the calls below expect.
  for (size_t i = 0; i < handles.size(); ++i)
    for (size_t j = i + 1; j < handles.size(); ++j) EXPECT_NE(handles[i], handles[j]);
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(m.ps, &header));
  EXPECT_FALSE(GpiDeleteBitmap(m.dc));
  EXPECT_EQ(DevCloseDC(m.bitmap), DEV_ERROR);
  EXPECT_FALSE(WinReleasePS(m.bitmap));
  EXPECT_FALSE(WinTerminate(m.ps));
}

TEST_F(PmBitmapTest, WinTerminateFreesEverythingMadeOnTheAnchorBlock) {
  // Both counts are taken while the anchor block is alive but before this test makes any bitmap;
  // they are the levels to compare with after the end.
  const uint64_t bytesBefore = x().PixmapBytesOfAllClients();
  const int clientsBefore = x().ClientCount();
  Memory held = MakeMemory(200, 100);
  Memory spare = MakeMemory(300, 100);
  // Leaves one bitmap selected and one free, and the screen PS below is not released, so the
  // termination meets objects in different states.
  GpiSetBitmap(spare.ps, NULLHANDLE);
  const HPS screen = WinGetScreenPS(HWND_DESKTOP);
  EXPECT_GT(x().PixmapBytesOfAllClients(), bytesBefore);

  ASSERT_TRUE(WinTerminate(hab_));
  // Keeps the old handle to show below that a second termination is refused, while hab_ is null
  // until a new anchor block is made.
  const HAB gone = hab_;
  hab_ = NULLHANDLE;

  EXPECT_EQ(x().PixmapBytesOfAllClients(), bytesBefore);
  // One client fewer than before: the anchor block's own connection to the X server has been
  // closed too.
  EXPECT_EQ(x().ClientCount(), clientsBefore - 1);
  EXPECT_FALSE(GpiDeleteBitmap(spare.bitmap));
  EXPECT_FALSE(GpiDestroyPS(held.ps));
  EXPECT_EQ(DevCloseDC(held.dc), DEV_ERROR);
  EXPECT_FALSE(WinReleasePS(screen));
  EXPECT_FALSE(WinTerminate(gone));
  // Stored in hab_, so that the fixture holds a live anchor block again when the test ends.
  hab_ = WinInitialize(0);
  EXPECT_NE(hab_, NULLHANDLE) << "the thread may start again";
}

}  // namespace
