// The grab module driven as the host drives it, against a real X server: what lands on the
// desktop, what the module keeps, and what the server holds for it.
// gtest before Xlib: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pelisnap.h"
#include "x_server_test.h"

namespace {

using xtest::XBox;
using xtest::XClient;

// Runs the grab module through PLINIT, PLPRESS and PLDONE and checks the result in three places:
// the pixels on the screen, the module's globals in pelisnap, and the pixmaps and connections the
// X server counts. A test fills a window with a pattern made from a seed, presses a key and
// compares the desktop at the paint point with the same pattern. The module's globals outlast a
// test, so the fixture ends each one with PLDONE. This constant is both coordinates of the paint
// point, counted from the bottom left of the screen.
constexpr int kPaintAt = 300;

class SnapviewTest : public xtest::XServerTest {
 protected:
  // PLDONE comes before the base class's teardown, so the module lets go of the display first. In
  // the test that has already called PLDONE this is a second call, which must return 0 as well.
  void TearDown() override {
    EXPECT_EQ(PLDONE(), 0u);
    XServerTest::TearDown();
  }

  // What the desktop shows where the module paints a copy of `width` x `height`.
  std::vector<uint32_t> painted(unsigned width, unsigned height) {
    // The module counts y upwards from the bottom of the screen and X downwards from the top;
    // XBoxAtPm converts between them.
    return x().ScreenPixels(XBoxAtPm(kPaintAt, kPaintAt, width, height));
  }

  static BITMAPINFOHEADER2 HeaderOf(HBITMAP hbm) {
    BITMAPINFOHEADER2 header{};
    // cbFix tells the query how large the caller's structure is, so it must be set before the
    // call. If the query fails, the test is marked failed and the header is still returned.
    header.cbFix = sizeof header;
    EXPECT_TRUE(GpiQueryBitmapInfoHeader(hbm, &header)) << "bitmap " << hbm;
    return header;
  }
};

TEST_F(SnapviewTest, PaintsTheWindowsPixelsAtThreeHundredWhereverTheWindowLies) {
  // The third window overlaps its own copy. On a screen 1024 high it covers x 350 to 550 and, from
  // the bottom, y 374 to 524, while the copy covers 300 to 500 and 300 to 450. The pixels must
  // therefore all be taken before any are painted.
  const std::vector<std::pair<const char*, XBox>> windows = {
      {"at the top left", {0, 0, 320, 240}},
      {"TV size", {40, 30, 720, 576}},
      {"over the paint point", {350, 500, 200, 150}},
      {"at the bottom right", {1280 - 256, 1024 - 128, 256, 128}},
      {"one pixel", {900, 100, 1, 1}},
  };
  ASSERT_EQ(PLINIT(nullptr, 0, 0), 0u);
  // Every window gets a pattern of its own, so a copy left on the desktop by the round before
  // cannot pass for the new one.
  uint32_t seed = 1;
  for (const auto& [name, box] : windows) {
    SCOPED_TRACE(name);
    const Window window = x().CreateWindow(box, seed);
    // PLINIT was given no window; the module reads this global at each press, so setting it is
    // enough to change the target without a new PLINIT.
    pelisnap::hWndVidora = static_cast<HWND>(window);

    ASSERT_EQ(PLPRESS('a', 0x1E), 0u);

    const LONG w = static_cast<LONG>(box.width), h = static_cast<LONG>(box.height);
    EXPECT_EQ(pelisnap::ptl.x, box.x);
    // For the TV-size window on a screen 1024 high this is 1024 - 30 - 576 = 418.
    EXPECT_EQ(pelisnap::ptl.y, kScreenHeight - box.y - h) << "origin: the window's bottom-left";
    EXPECT_EQ(pelisnap::rtl.xLeft, kPaintAt);
    EXPECT_EQ(pelisnap::rtl.yBottom, kPaintAt);
    // The right and top fields hold the width and height themselves, not the far corner: 720 for
    // the TV-size window, not 300 + 720.
    EXPECT_EQ(pelisnap::rtl.xRight, w);
    EXPECT_EQ(pelisnap::rtl.yTop, h);
    EXPECT_EQ(pelisnap::hps, NULLHANDLE) << "the screen PS is held only while painting";
    const BITMAPINFOHEADER2 header = HeaderOf(pelisnap::hbmGrabbed);
    EXPECT_EQ(header.cx, box.width);
    EXPECT_EQ(header.cy, box.height);
    EXPECT_EQ(header.cPlanes, 1);
    EXPECT_EQ(header.cBitCount, xtest::XvfbServer::kDepth);
    EXPECT_EQ(xtest::ComparePixels(xtest::ExpectedPattern(box.width, box.height, seed),
                                       painted(box.width, box.height), box.width),
              "");
    x().DestroyWindow(window);
    ++seed;
  }
}

TEST_F(SnapviewTest, EveryKeyPairMakesANewGrabOfWhatTheWindowShowsNow) {
  const XBox box{600, 80, 160, 120};
  const Window window = x().CreateWindow(box, 0);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 7), 0u);
  const std::vector<std::pair<unsigned char, unsigned char>> keys = {
      {0, 0}, {'F', 0x21}, {'f', 0x21}, {0x1B, 0x01}, {' ', 0x39}, {0xFF, 0xFF}, {0x80, 0x00}};
  HBITMAP before = pelisnap::hbmGrabbed;
  uint32_t seed = 10;
  for (const auto& [key, skey] : keys) {
    SCOPED_TRACE("key " + std::to_string(key) + ", skey " + std::to_string(skey));
    // Repainting before each press means a module that painted its earlier bitmap again would show
    // the wrong seed.
    x().fill(window, box.width, box.height, seed);

    ASSERT_EQ(PLPRESS(key, skey), 0u);

    EXPECT_NE(pelisnap::hbmGrabbed, NULLHANDLE);
    EXPECT_NE(pelisnap::hbmGrabbed, before) << "each press makes a bitmap of its own";
    EXPECT_EQ(xtest::ComparePixels(xtest::ExpectedPattern(box.width, box.height, seed),
                                       painted(box.width, box.height), box.width),
              "");
    before = pelisnap::hbmGrabbed;
    ++seed;
  }
}

TEST_F(SnapviewTest, ASecondPressReplacesTheBitmapAndDeletesTheOldOne) {
  const XBox box{700, 60, 300, 200};
  const Window window = x().CreateWindow(box, 3);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_EQ(PLPRESS('x', 0), 0u);
  // The handle is copied because the next press overwrites the global, and the old bitmap could
  // then no longer be asked about.
  const HBITMAP first = pelisnap::hbmGrabbed;
  ASSERT_NE(first, NULLHANDLE);

  ASSERT_EQ(PLPRESS('x', 0), 0u);

  EXPECT_NE(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_NE(pelisnap::hbmGrabbed, first);
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(first, &header)) << "the replaced bitmap is deleted";
  EXPECT_TRUE(GpiQueryBitmapInfoHeader(pelisnap::hbmGrabbed, &header));
}

TEST_F(SnapviewTest, RepeatedPressesKeepOneBitmapInTheServer) {
  // Counted over all clients, because the module holds its bitmap on an X connection of its own.
  const uint64_t beforeInit = x().PixmapBytesOfAllClients();
  const XBox box{500, 40, 720, 576};
  const Window window = x().CreateWindow(box, 5);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_EQ(PLPRESS('k', 0), 0u);
  const uint64_t afterOne = x().PixmapBytesOfAllClients();
  // Three bytes a pixel is a lower bound, 1244160 bytes here; a server that pads pixels to four
  // holds more. The check after the loop is exact, so even one bitmap left over from the 40
  // presses would show.
  ASSERT_GE(afterOne - beforeInit, uint64_t{720} * 576 * 3) << "one window-sized bitmap is held";

  for (int i = 0; i < 40; ++i) ASSERT_EQ(PLPRESS('k', 0), 0u);

  EXPECT_EQ(x().PixmapBytesOfAllClients(), afterOne);
}

// Each press takes the window where it lies and at its size as of the press: moved, resized
// (the bitmap kept for the size before is given up for one of the new size), or both.
TEST_F(SnapviewTest, AWindowMovedOrResizedBetweenPressesIsGrabbedAsItIsNow) {
  const uint64_t beforeInit = x().PixmapBytesOfAllClients();
  const Window window = x().CreateWindow({600, 80, 160, 120}, 1);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_EQ(PLPRESS('m', 0), 0u);
  // The steps build on each other: "moved" keeps the first size, and "moved back" returns to the
  // first place with the size of the step before.
  const std::vector<std::pair<const char*, XBox>> changes = {
      {"moved", {700, 500, 160, 120}},
      {"resized", {700, 500, 240, 90}},
      {"moved and resized", {20, 20, 100, 200}},
      {"moved back", {600, 80, 100, 200}},
  };
  uint32_t seed = 2;
  for (const auto& [name, box] : changes) {
    SCOPED_TRACE(name);
    XMoveResizeWindow(x().dpy(), window, box.x, box.y, box.width, box.height);
    // Filled after the resize, so that the pattern covers the window's new size.
    x().fill(window, box.width, box.height, seed);

    ASSERT_EQ(PLPRESS('m', 0), 0u);

    EXPECT_EQ(pelisnap::rtl.xRight, static_cast<LONG>(box.width));
    EXPECT_EQ(pelisnap::rtl.yTop, static_cast<LONG>(box.height));
    EXPECT_EQ(xtest::ComparePixels(xtest::ExpectedPattern(box.width, box.height, seed),
                                       painted(box.width, box.height), box.width),
              "");
    // At four bytes a pixel the 240 by 90 step must hold exactly 86400 bytes. The 160 by 120
    // bitmap from before would add 76800 if it were kept.
    EXPECT_EQ(x().PixmapBytesOfAllClients() - beforeInit, uint64_t{box.width} * box.height * 4)
        << "one bitmap, of the window's size now";
    ++seed;
  }
}

TEST_F(SnapviewTest, PldoneReleasesTheLastBitmapAndTheDisplayConnection) {
  // Both baselines are taken before PLINIT, so the module's connection and bitmap are not in them
  // and must be gone again after PLDONE.
  const int clientsBefore = x().ClientCount();
  const uint64_t bytesBefore = x().PixmapBytesOfAllClients();
  const Window window = x().CreateWindow({100, 100, 200, 100}, 4);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_NE(pelisnap::hab, NULLHANDLE);
  ASSERT_EQ(PLPRESS('q', 0), 0u);
  const HBITMAP last = pelisnap::hbmGrabbed;
  EXPECT_EQ(x().ClientCount(), clientsBefore + 1);

  EXPECT_EQ(PLDONE(), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(pelisnap::hab, NULLHANDLE);
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(last, &header));
  EXPECT_EQ(x().ClientCount(), clientsBefore);
  EXPECT_EQ(x().PixmapBytesOfAllClients(), bytesBefore);
}

TEST_F(SnapviewTest, AWindowTooWideForTheSixteenBitSizeMakesNoBitmapAndPaintsNothing) {
  // 40000 pels cut to 16 bits is negative: no bitmap can have that size.
  const XBox paintArea = XBoxAtPm(kPaintAt, kPaintAt, 400, 60);
  const Window wide = XCreateSimpleWindow(x().dpy(), x().root(), 0, 0, 40000, 60, 0, 0, 0);
  // The module asks about the window over another connection, so the server must have handled its
  // creation first. As a signed 16-bit number the width is 40000 - 65536 = -25536.
  XSync(x().dpy(), False);
  const auto desktopBefore = x().ScreenPixels(paintArea);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(wide), 0), 0u);

  // The press returns 0 although the grab failed; the failure shows only in the null bitmap and
  // the unchanged desktop.
  EXPECT_EQ(PLPRESS('w', 0), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(xtest::ComparePixels(desktopBefore, x().ScreenPixels(paintArea), 400), "");

  // The failed grab left nothing behind that stands in the way of the next.
  const XBox box{900, 500, 100, 50};
  const Window window = x().CreateWindow(box, 8);
  // Only the target changes here. Without a new PLINIT, the next grab runs on the same anchor
  // block and connection that the failed one used.
  pelisnap::hWndVidora = static_cast<HWND>(window);
  EXPECT_EQ(PLPRESS('w', 0), 0u);
  EXPECT_EQ(xtest::ComparePixels(xtest::ExpectedPattern(100, 50, 8), painted(100, 50), 100),
            "");
}

TEST_F(SnapviewTest, WithoutAnAnchorBlockAGrabStopsAtItsDeviceContext) {
  const Window window = x().CreateWindow({10, 10, 64, 64}, 2);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  const HAB real = pelisnap::hab;
  pelisnap::hab = real + 1000;  // no such anchor block
  const XBox paintArea = XBoxAtPm(kPaintAt, kPaintAt, 64, 64);
  const auto desktopBefore = x().ScreenPixels(paintArea);

  EXPECT_EQ(PLPRESS('d', 0), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(xtest::ComparePixels(desktopBefore, x().ScreenPixels(paintArea), 64), "");
  // The real handle is put back for the PLDONE in TearDown, which needs it to release what PLINIT
  // opened.
  pelisnap::hab = real;
}

// Windows that are not there: the press does nothing visible, keeps no bitmap and returns 0.
enum class Missing { nullHandle, neverExisted, destroyedAfterAGrab, notAWindow };

class SnapviewMissingWindowTest : public SnapviewTest,
                                  public ::testing::WithParamInterface<Missing> {};

TEST_P(SnapviewMissingWindowTest, PressesPaintNothingAndKeepNoBitmap) {
  HWND hwnd = 0;
  switch (GetParam()) {
    case Missing::nullHandle: break;
    case Missing::neverExisted: hwnd = 0x07FFFFFF; break;
    case Missing::destroyedAfterAGrab: hwnd = static_cast<HWND>(x().CreateWindow({20, 700, 50, 40}, 6)); break;
    // Pixmaps and windows share one space of X ids, so this is a valid id, and a drawable, but
    // requests meant for windows fail on it.
    case Missing::notAWindow: hwnd = static_cast<HWND>(XCreatePixmap(x().dpy(), x().root(), 50, 40, 24)); break;
  }
  // Sends the creation requests through to the server before the module uses the ids on its own
  // connection.
  XSync(x().dpy(), False);
  ASSERT_EQ(PLINIT(nullptr, hwnd, 0), 0u);
  // Here a good grab comes first, so the later presses must also drop a bitmap already held and
  // not just avoid making one.
  if (GetParam() == Missing::destroyedAfterAGrab) {
    ASSERT_EQ(PLPRESS('a', 0), 0u);
    ASSERT_NE(pelisnap::hbmGrabbed, NULLHANDLE);
    x().DestroyWindow(static_cast<Window>(hwnd));
  }
  const XBox paintArea = XBoxAtPm(kPaintAt, kPaintAt, 300, 300);
  // Taken after the window is destroyed and the first copy painted, so neither of these counts as
  // a change made by the presses below.
  const auto desktopBefore = x().ScreenPixels(paintArea);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(PLPRESS('a', static_cast<unsigned char>(i)), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(xtest::ComparePixels(desktopBefore, x().ScreenPixels(paintArea), 300), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, SnapviewMissingWindowTest,
                         ::testing::Values(Missing::nullHandle, Missing::neverExisted,
                                           Missing::destroyedAfterAGrab, Missing::notAWindow),
                         [](const ::testing::TestParamInfo<Missing>& info) -> std::string {
                           // gtest allows only letters, digits and underscores in these names, and
                           // each must be unique within the suite.
                           switch (info.param) {
                             case Missing::nullHandle: return "NullHandle";
                             case Missing::neverExisted: return "NeverExisted";
                             case Missing::destroyedAfterAGrab: return "DestroyedAfterAGrab";
                             case Missing::notAWindow: return "NotAWindow";
                           }
                           return "Unknown";
                         });

// No X server at all: every entry point still returns 0 and nothing is kept.
TEST(SnapviewWithoutDisplayTest, EntryPointsReturnZeroAndKeepNothing) {
  // The cases are no $DISPLAY, a display number without a server, and an unknown host. The cast
  // gives all three the one type that a braced list in a range-for needs; a bare nullptr would not
  // compile.
  for (const char* display : {static_cast<const char*>(nullptr), ":4242", "no-such-host-xyz:0"}) {
    SCOPED_TRACE(display != nullptr ? display : "no $DISPLAY");
    xtest::ScopedDisplayEnv env(display);
    // PLINIT returns 0 even when no display can be opened, so the null hab is what shows the
    // failure. The presses and PLDONE that follow must cope with it.
    EXPECT_EQ(PLINIT(nullptr, 0x00400001, 0), 0u);
    EXPECT_EQ(pelisnap::hab, NULLHANDLE);
    EXPECT_EQ(PLPRESS('a', 0x1E), 0u);
    EXPECT_EQ(PLPRESS(0, 0), 0u);
    EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
    EXPECT_EQ(PLDONE(), 0u);
  }
}

}  // namespace
