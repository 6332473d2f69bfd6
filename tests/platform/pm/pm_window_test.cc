// The PM layer's window services: PM's coordinates (bottom-left origin, y upward) over X's, and
// the anchor block of each thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pm_layer_test.h"

// Beside POINTL, for gtest to find.
static bool operator==(const POINTL& a, const POINTL& b) { return a.x == b.x && a.y == b.y; }
// When a comparison fails, gtest prints the points through this operator, as (100, 674); without
// it the message would show only the bytes of the struct.
static std::ostream& operator<<(std::ostream& os, const POINTL& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

namespace {

// The inherited SetUp makes the anchor block on the thread that runs the test body, so the bodies
// can call the window services at once. Windows are made and changed over the test's own
// connection, x(), and then looked at through the layer.
class PmWindowTest : public xtest::PmLayerTest {};

// PM's y counts up from a window's bottom edge, so the height of whatever holds the window enters
// each sum. The parent's bottom edge lies at X's 50 + 300 = 350, which is 1024 - 350 = 674 in PM's
// terms. The child's origin in the parent is at 300 - 30 - 80 = 190. So (5, 7) in the child is
// (100 + 20 + 5, 674 + 190 + 7) = (125, 871) on the desktop.
TEST_F(PmWindowTest, MapsPointsBetweenWindowsAndTheDesktopInPmCoordinates) {
  // X: parent at (100, 50) 400x300 on the 1280x1024 screen; child at (20, 30) 100x80 inside it.
  const Window parent = x().CreateWindow({100, 50, 400, 300}, 1);
  const Window child = x().CreateWindow({20, 30, 100, 80}, 2, parent);
  const HWND hparent = static_cast<HWND>(parent), hchild = static_cast<HWND>(child);
  struct Case {
    const char* name;
    HWND from, to;
    POINTL in, out;
  };
  const std::vector<Case> cases = {
      {"parent's bottom-left pel to the desktop", hparent, HWND_DESKTOP, {0, 0}, {100, 674}},
      {"parent's top-right pel to the desktop", hparent, HWND_DESKTOP, {399, 299}, {499, 973}},
      {"desktop to the parent", HWND_DESKTOP, hparent, {100, 674}, {0, 0}},
      {"child to its parent", hchild, hparent, {0, 0}, {20, 190}},
      {"child to the desktop", hchild, HWND_DESKTOP, {5, 7}, {125, 871}},
      {"parent to its child", hparent, hchild, {20, 190}, {0, 0}},
      {"desktop to itself", HWND_DESKTOP, HWND_DESKTOP, {-3, 2000}, {-3, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    POINTL p = c.in;
    EXPECT_TRUE(WinMapWindowPoints(c.from, c.to, &p, 1));
    EXPECT_EQ(p, c.out);
  }
  // An array is mapped in place, every point by the same shift, here (100, 674).
  POINTL several[3] = {{0, 0}, {1, 1}, {399, 0}};
  EXPECT_TRUE(WinMapWindowPoints(hparent, HWND_DESKTOP, several, 3));
  EXPECT_EQ(several[0], (POINTL{100, 674}));
  EXPECT_EQ(several[1], (POINTL{101, 675}));
  EXPECT_EQ(several[2], (POINTL{499, 674}));
}

TEST_F(PmWindowTest, QueriesRectanglesAndFailsForWhatIsNoWindow) {
  const Window window = x().CreateWindow({10, 10, 123, 45}, 1);
  RECTL r{9, 9, 9, 9};
  EXPECT_TRUE(WinQueryWindowRect(static_cast<HWND>(window), &r));
  EXPECT_EQ((std::vector<LONG>{r.xLeft, r.yBottom, r.xRight, r.yTop}), (std::vector<LONG>{0, 0, 123, 45}));
  EXPECT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &r));
  EXPECT_EQ((std::vector<LONG>{r.xLeft, r.yBottom, r.xRight, r.yTop}), (std::vector<LONG>{0, 0, 1280, 1024}));

  // A pixmap has a valid id on the server but is no window, unlike the other two handles, which
  // name nothing the test made. The XSync makes sure the server has created it before the layer
  // asks about it.
  const Pixmap pixmap = XCreatePixmap(x().dpy(), x().root(), 8, 8, 24);
  XSync(x().dpy(), False);
  for (HWND bad : {HWND{0}, HWND{0x07FFFFFF}, static_cast<HWND>(pixmap)}) {
    SCOPED_TRACE(bad);
    // Refilled with nines on each pass, so that the zeros below can only come from this call.
    r = RECTL{9, 9, 9, 9};
    EXPECT_FALSE(WinQueryWindowRect(bad, &r));
    EXPECT_EQ((std::vector<LONG>{r.xLeft, r.yBottom, r.xRight, r.yTop}), (std::vector<LONG>{0, 0, 0, 0}))
        << "an empty rectangle, so that a size taken from it makes nothing";
    POINTL p{4, 5};
    // The bad handle is tried as source and as target, since either one alone must make the call
    // fail.
    EXPECT_FALSE(WinMapWindowPoints(bad, HWND_DESKTOP, &p, 1));
    EXPECT_FALSE(WinMapWindowPoints(HWND_DESKTOP, bad, &p, 1));
    EXPECT_EQ(p, (POINTL{4, 5})) << "points are left as they were";
  }
}

// The order of calls is the point here: each resize is followed by XSync, so the server has the
// new size before the layer is asked, and the question before it differs each time: a place, the
// same window's size, another window's size.
TEST_F(PmWindowTest, ASizeIsTheWindowsOwnNowWhateverWasAskedBefore) {
  const Window window = x().CreateWindow({10, 10, 100, 50}, 1);
  const Window other = x().CreateWindow({300, 10, 20, 20}, 2);
  const HWND hwnd = static_cast<HWND>(window);
  POINTL p{0, 0};
  RECTL r{};
  ASSERT_TRUE(WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1));
  XResizeWindow(x().dpy(), window, 140, 70);
  XSync(x().dpy(), False);
  ASSERT_TRUE(WinQueryWindowRect(hwnd, &r));
  EXPECT_EQ((std::vector<LONG>{r.xRight, r.yTop}), (std::vector<LONG>{140, 70}))
      << "right after the place: the size now, not the one that went with the place";

  XResizeWindow(x().dpy(), window, 160, 80);
  XSync(x().dpy(), False);
  ASSERT_TRUE(WinQueryWindowRect(hwnd, &r));
  EXPECT_EQ(r.xRight, 160) << "asked alone";
  ASSERT_TRUE(WinQueryWindowRect(static_cast<HWND>(other), &r));
  EXPECT_EQ(r.xRight, 20);
  XResizeWindow(x().dpy(), window, 170, 90);
  XSync(x().dpy(), False);
  ASSERT_TRUE(WinQueryWindowRect(hwnd, &r));
  EXPECT_EQ(r.xRight, 170) << "something else asked in between";

  // A notice that another client makes up is no word from the server.
  XEvent fake{};
  // XSendEvent delivers this to the clients that selected StructureNotifyMask on the window, with
  // send_event set in what they receive. Had the layer believed it, the width below would be 999
  // instead of 170.
  fake.xconfigure.type = ConfigureNotify;
  fake.xconfigure.event = window;
  fake.xconfigure.window = window;
  fake.xconfigure.width = 999;
  fake.xconfigure.height = 999;
  XSendEvent(x().dpy(), window, False, StructureNotifyMask, &fake);
  XSync(x().dpy(), False);
  ASSERT_TRUE(WinQueryWindowRect(hwnd, &r));
  EXPECT_EQ(r.xRight, 170) << "a sent notice changes nothing";

  p = POINTL{0, 0};
  ASSERT_TRUE(WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1));
  EXPECT_EQ(p, (POINTL{10, 1024 - 10 - 90})) << "the place goes with the size now";

  x().DestroyWindow(window);
  EXPECT_FALSE(WinQueryWindowRect(hwnd, &r)) << "a window that is gone has no size";
  EXPECT_FALSE(WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1));
}

// Heights differ between neighbours and between rounds, so an answer kept from the round before or
// taken from the next window shows up: window 3 is 23 high in round 0, 28 in round 1 and 33 in
// round 2.
TEST_F(PmWindowTest, SizesStayRightForMoreWindowsThanAreWatched) {
  std::vector<Window> windows;
  for (unsigned i = 0; i < 24; ++i)
    windows.push_back(x().CreateWindow({static_cast<int>(i) * 40, 600, 30, 20 + i}, i));
  RECTL r{};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (unsigned i = 0; i < windows.size(); ++i) {
      const unsigned height = 20 + i + static_cast<unsigned>(round) * 5;
      // Round 0 asks for the sizes the windows were created with.
      if (round > 0) XResizeWindow(x().dpy(), windows[i], 30, height);
      XSync(x().dpy(), False);
      ASSERT_TRUE(WinQueryWindowRect(static_cast<HWND>(windows[i]), &r));
      EXPECT_EQ(r.yTop, static_cast<LONG>(height)) << "window " << i;
    }
    // Each asked again, in the other order, after all were changed.
    for (unsigned i = static_cast<unsigned>(windows.size()); i-- > 0;) {
      // The loop tests i before lowering it, so the body sees 23 down to 0 and the unsigned
      // counter never indexes past the vector.
      ASSERT_TRUE(WinQueryWindowRect(static_cast<HWND>(windows[i]), &r));
      EXPECT_EQ(r.yTop, static_cast<LONG>(20 + i + static_cast<unsigned>(round) * 5)) << "window " << i;
    }
  }
}

TEST_F(PmWindowTest, AChildsPlaceIsAskedForEachTimeSoThatItsParentsMovesCount) {
  // Only a window whose parent is the root has its place told by its own notices.
  const Window parent = x().CreateWindow({100, 50, 400, 300}, 1);
  const Window child = x().CreateWindow({20, 30, 100, 80}, 2, parent);
  POINTL p{0, 0};
  ASSERT_TRUE(WinMapWindowPoints(static_cast<HWND>(child), HWND_DESKTOP, &p, 1));
  // The child's top is at X's 50 + 30 = 80 and it is 80 high, which leaves 864 below it.
  EXPECT_EQ(p, (POINTL{120, 1024 - 80 - 80}));
  // Moving a parent sends the child no ConfigureNotify, so a remembered place would still say 120.
  // The child's top is now at 150 + 30 = 180, hence y = 764 below.
  XMoveWindow(x().dpy(), parent, 300, 150);
  XSync(x().dpy(), False);
  p = POINTL{0, 0};
  ASSERT_TRUE(WinMapWindowPoints(static_cast<HWND>(child), HWND_DESKTOP, &p, 1));
  EXPECT_EQ(p, (POINTL{320, 1024 - 180 - 80}));
}

TEST_F(PmWindowTest, EachThreadHasOneAnchorBlockAndWindowCallsNeedIt) {
  EXPECT_EQ(WinInitialize(0), NULLHANDLE) << "this thread has one already";
  const Window window = x().CreateWindow({0, 0, 20, 20}, 1);
  // A new thread starts without an anchor block, though the test's thread holds hab_ all the
  // while. Joining at once keeps the captured window and fixture alive for as long as the thread
  // uses them.
  std::thread([&] {
    POINTL p{0, 0};
    RECTL r{};
    EXPECT_FALSE(WinMapWindowPoints(static_cast<HWND>(window), HWND_DESKTOP, &p, 1));
    EXPECT_FALSE(WinQueryWindowRect(static_cast<HWND>(window), &r));
    EXPECT_EQ(WinGetScreenPS(HWND_DESKTOP), NULLHANDLE);
    EXPECT_EQ(WinInitialize(1), NULLHANDLE) << "options must be 0";

    const HAB own = WinInitialize(0);
    // A failed ASSERT returns from the lambda only; the test goes on after the join.
    ASSERT_NE(own, NULLHANDLE);
    EXPECT_NE(own, hab_);
    EXPECT_TRUE(WinQueryWindowRect(static_cast<HWND>(window), &r));
    EXPECT_EQ(r.xRight, 20);
    EXPECT_TRUE(WinTerminate(own));
    // The handle is spent after the first call, so ending it twice is refused.
    EXPECT_FALSE(WinTerminate(own));
  }).join();
  // Back on the thread that has an anchor block, so it is the handle that makes this fail.
  EXPECT_EQ(WinGetScreenPS(HWND{0x1234}), NULLHANDLE) << "only the desktop's";
}

}  // namespace
