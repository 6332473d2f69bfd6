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

using snaptest::XBox;
using snaptest::XClient;

constexpr int kPaintAt = 300;

class SnapviewTest : public snaptest::XServerTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(PLDONE(), 0u);
    XServerTest::TearDown();
  }

  // What the desktop shows where the module paints a copy of `width` x `height`.
  std::vector<uint32_t> painted(unsigned width, unsigned height) {
    return x().screen_pixels(x_box_at_pm(kPaintAt, kPaintAt, width, height));
  }

  static BITMAPINFOHEADER2 header_of(HBITMAP hbm) {
    BITMAPINFOHEADER2 header{};
    header.cbFix = sizeof header;
    EXPECT_TRUE(GpiQueryBitmapInfoHeader(hbm, &header)) << "bitmap " << hbm;
    return header;
  }
};

TEST_F(SnapviewTest, PaintsTheWindowsPixelsAtThreeHundredWhereverTheWindowLies) {
  const std::vector<std::pair<const char*, XBox>> windows = {
      {"at the top left", {0, 0, 320, 240}},
      {"TV size", {40, 30, 720, 576}},
      {"over the paint point", {350, 500, 200, 150}},
      {"at the bottom right", {1280 - 256, 1024 - 128, 256, 128}},
      {"one pixel", {900, 100, 1, 1}},
  };
  ASSERT_EQ(PLINIT(nullptr, 0, 0), 0u);
  uint32_t seed = 1;
  for (const auto& [name, box] : windows) {
    SCOPED_TRACE(name);
    const Window window = x().create_window(box, seed);
    pelisnap::hWndVidora = static_cast<HWND>(window);

    ASSERT_EQ(PLPRESS('a', 0x1E), 0u);

    const LONG w = static_cast<LONG>(box.width), h = static_cast<LONG>(box.height);
    EXPECT_EQ(pelisnap::ptl.x, box.x);
    EXPECT_EQ(pelisnap::ptl.y, kScreenHeight - box.y - h) << "origin: the window's bottom-left";
    EXPECT_EQ(pelisnap::rtl.xLeft, kPaintAt);
    EXPECT_EQ(pelisnap::rtl.yBottom, kPaintAt);
    EXPECT_EQ(pelisnap::rtl.xRight, w);
    EXPECT_EQ(pelisnap::rtl.yTop, h);
    EXPECT_EQ(pelisnap::hps, NULLHANDLE) << "the screen PS is held only while painting";
    const BITMAPINFOHEADER2 header = header_of(pelisnap::hbmGrabbed);
    EXPECT_EQ(header.cx, box.width);
    EXPECT_EQ(header.cy, box.height);
    EXPECT_EQ(header.cPlanes, 1);
    EXPECT_EQ(header.cBitCount, snaptest::XvfbServer::kDepth);
    EXPECT_EQ(snaptest::compare_pixels(snaptest::expected_pattern(box.width, box.height, seed),
                                       painted(box.width, box.height), box.width),
              "");
    x().destroy_window(window);
    ++seed;
  }
}

TEST_F(SnapviewTest, EveryKeyPairMakesANewGrabOfWhatTheWindowShowsNow) {
  const XBox box{600, 80, 160, 120};
  const Window window = x().create_window(box, 0);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 7), 0u);
  const std::vector<std::pair<unsigned char, unsigned char>> keys = {
      {0, 0}, {'F', 0x21}, {'f', 0x21}, {0x1B, 0x01}, {' ', 0x39}, {0xFF, 0xFF}, {0x80, 0x00}};
  HBITMAP before = pelisnap::hbmGrabbed;
  uint32_t seed = 10;
  for (const auto& [key, skey] : keys) {
    SCOPED_TRACE("key " + std::to_string(key) + ", skey " + std::to_string(skey));
    x().fill(window, box.width, box.height, seed);

    ASSERT_EQ(PLPRESS(key, skey), 0u);

    EXPECT_NE(pelisnap::hbmGrabbed, NULLHANDLE);
    EXPECT_NE(pelisnap::hbmGrabbed, before) << "each press makes a bitmap of its own";
    EXPECT_EQ(snaptest::compare_pixels(snaptest::expected_pattern(box.width, box.height, seed),
                                       painted(box.width, box.height), box.width),
              "");
    before = pelisnap::hbmGrabbed;
    ++seed;
  }
}

TEST_F(SnapviewTest, ASecondPressReplacesTheBitmapAndDeletesTheOldOne) {
  const XBox box{700, 60, 300, 200};
  const Window window = x().create_window(box, 3);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_EQ(PLPRESS('x', 0), 0u);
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
  const uint64_t before_init = x().pixmap_bytes_of_all_clients();
  const XBox box{500, 40, 720, 576};
  const Window window = x().create_window(box, 5);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_EQ(PLPRESS('k', 0), 0u);
  const uint64_t after_one = x().pixmap_bytes_of_all_clients();
  ASSERT_GE(after_one - before_init, uint64_t{720} * 576 * 3) << "one window-sized bitmap is held";

  for (int i = 0; i < 40; ++i) ASSERT_EQ(PLPRESS('k', 0), 0u);

  EXPECT_EQ(x().pixmap_bytes_of_all_clients(), after_one);
}

TEST_F(SnapviewTest, PldoneReleasesTheLastBitmapAndTheDisplayConnection) {
  const int clients_before = x().client_count();
  const uint64_t bytes_before = x().pixmap_bytes_of_all_clients();
  const Window window = x().create_window({100, 100, 200, 100}, 4);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  ASSERT_NE(pelisnap::hab, NULLHANDLE);
  ASSERT_EQ(PLPRESS('q', 0), 0u);
  const HBITMAP last = pelisnap::hbmGrabbed;
  EXPECT_EQ(x().client_count(), clients_before + 1);

  EXPECT_EQ(PLDONE(), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(pelisnap::hab, NULLHANDLE);
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(last, &header));
  EXPECT_EQ(x().client_count(), clients_before);
  EXPECT_EQ(x().pixmap_bytes_of_all_clients(), bytes_before);
}

TEST_F(SnapviewTest, AWindowTooWideForTheSixteenBitSizeMakesNoBitmapAndPaintsNothing) {
  // 40000 pels cut to 16 bits is negative: no bitmap can have that size.
  const XBox paint_area = x_box_at_pm(kPaintAt, kPaintAt, 400, 60);
  const Window wide = XCreateSimpleWindow(x().dpy(), x().root(), 0, 0, 40000, 60, 0, 0, 0);
  XSync(x().dpy(), False);
  const auto desktop_before = x().screen_pixels(paint_area);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(wide), 0), 0u);

  EXPECT_EQ(PLPRESS('w', 0), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(snaptest::compare_pixels(desktop_before, x().screen_pixels(paint_area), 400), "");

  // The failed grab left nothing behind that stands in the way of the next.
  const XBox box{900, 500, 100, 50};
  const Window window = x().create_window(box, 8);
  pelisnap::hWndVidora = static_cast<HWND>(window);
  EXPECT_EQ(PLPRESS('w', 0), 0u);
  EXPECT_EQ(snaptest::compare_pixels(snaptest::expected_pattern(100, 50, 8), painted(100, 50), 100),
            "");
}

TEST_F(SnapviewTest, WithoutAnAnchorBlockAGrabStopsAtItsDeviceContext) {
  const Window window = x().create_window({10, 10, 64, 64}, 2);
  ASSERT_EQ(PLINIT(nullptr, static_cast<HWND>(window), 0), 0u);
  const HAB real = pelisnap::hab;
  pelisnap::hab = real + 1000;  // no such anchor block
  const XBox paint_area = x_box_at_pm(kPaintAt, kPaintAt, 64, 64);
  const auto desktop_before = x().screen_pixels(paint_area);

  EXPECT_EQ(PLPRESS('d', 0), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(snaptest::compare_pixels(desktop_before, x().screen_pixels(paint_area), 64), "");
  pelisnap::hab = real;
}

// Windows that are not there: the press does nothing visible, keeps no bitmap and returns 0.
enum class Missing { null_handle, never_existed, destroyed_after_a_grab, not_a_window };

class SnapviewMissingWindowTest : public SnapviewTest,
                                  public ::testing::WithParamInterface<Missing> {};

TEST_P(SnapviewMissingWindowTest, PressesPaintNothingAndKeepNoBitmap) {
  HWND hwnd = 0;
  switch (GetParam()) {
    case Missing::null_handle: break;
    case Missing::never_existed: hwnd = 0x07FFFFFF; break;
    case Missing::destroyed_after_a_grab: hwnd = static_cast<HWND>(x().create_window({20, 700, 50, 40}, 6)); break;
    case Missing::not_a_window: hwnd = static_cast<HWND>(XCreatePixmap(x().dpy(), x().root(), 50, 40, 24)); break;
  }
  XSync(x().dpy(), False);
  ASSERT_EQ(PLINIT(nullptr, hwnd, 0), 0u);
  if (GetParam() == Missing::destroyed_after_a_grab) {
    ASSERT_EQ(PLPRESS('a', 0), 0u);
    ASSERT_NE(pelisnap::hbmGrabbed, NULLHANDLE);
    x().destroy_window(static_cast<Window>(hwnd));
  }
  const XBox paint_area = x_box_at_pm(kPaintAt, kPaintAt, 300, 300);
  const auto desktop_before = x().screen_pixels(paint_area);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(PLPRESS('a', static_cast<unsigned char>(i)), 0u);

  EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
  EXPECT_EQ(snaptest::compare_pixels(desktop_before, x().screen_pixels(paint_area), 300), "");
}

INSTANTIATE_TEST_SUITE_P(Windows, SnapviewMissingWindowTest,
                         ::testing::Values(Missing::null_handle, Missing::never_existed,
                                           Missing::destroyed_after_a_grab, Missing::not_a_window),
                         [](const ::testing::TestParamInfo<Missing>& info) -> std::string {
                           switch (info.param) {
                             case Missing::null_handle: return "NullHandle";
                             case Missing::never_existed: return "NeverExisted";
                             case Missing::destroyed_after_a_grab: return "DestroyedAfterAGrab";
                             case Missing::not_a_window: return "NotAWindow";
                           }
                           return "Unknown";
                         });

// No X server at all: every entry point still returns 0 and nothing is kept.
TEST(SnapviewWithoutDisplayTest, EntryPointsReturnZeroAndKeepNothing) {
  for (const char* display : {static_cast<const char*>(nullptr), ":4242", "no-such-host-xyz:0"}) {
    SCOPED_TRACE(display != nullptr ? display : "no $DISPLAY");
    snaptest::ScopedDisplayEnv env(display);
    EXPECT_EQ(PLINIT(nullptr, 0x00400001, 0), 0u);
    EXPECT_EQ(pelisnap::hab, NULLHANDLE);
    EXPECT_EQ(PLPRESS('a', 0x1E), 0u);
    EXPECT_EQ(PLPRESS(0, 0), 0u);
    EXPECT_EQ(pelisnap::hbmGrabbed, NULLHANDLE);
    EXPECT_EQ(PLDONE(), 0u);
  }
}

}  // namespace
