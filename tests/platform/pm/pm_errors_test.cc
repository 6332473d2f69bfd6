// X errors and a lost server in the PM layer: failed calls for its own connections, the process's
// own handlers for everyone else's, and those handlers back in place once the layer is done.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "pm_layer_test.h"

namespace {

int errorsSeenByTheProcess = 0;
int ProcessHandler(Display*, XErrorEvent*) {
  ++errorsSeenByTheProcess;
  return 0;
}
int LaterHandler(Display*, XErrorEvent*) { return 0; }
// A handler set after the layer's that passes every error down to the one it replaced.
XErrorHandler belowChaining = nullptr;
int chainingCalls = 0;
int ChainingHandler(Display* dpy, XErrorEvent* event) {
  ++chainingCalls;
  return belowChaining != nullptr ? belowChaining(dpy, event) : 0;
}

// An error reply on the test's own connection.
void ProvokeError(Display* dpy) {
  XMapWindow(dpy, 0x07FFFFFF);
  XSync(dpy, False);
}

// A write to a server that has gone raises SIGPIPE; the host ignores it, as every process that
// talks to peers which may vanish must, so these tests do too.
class PmErrorsTest : public xtest::XServerTest {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    errorsSeenByTheProcess = 0;
    chainingCalls = 0;
    belowChaining = nullptr;
    xtest::XServerTest::SetUp();
  }
  void TearDown() override {
    xtest::XServerTest::TearDown();
    XSetErrorHandler(nullptr);  // Xlib's own again, for the next test
  }
};

TEST_F(PmErrorsTest, OwnErrorsFailTheCallOthersReachTheProcessHandlerWhichComesBackAtTheEnd) {
  XSetErrorHandler(ProcessHandler);
  const HAB hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);

  RECTL r;
  EXPECT_FALSE(WinQueryWindowRect(0x07FFFFFF, &r));
  EXPECT_EQ(errorsSeenByTheProcess, 0) << "the layer's own error became a failed call";
  ProvokeError(x().dpy());
  EXPECT_EQ(errorsSeenByTheProcess, 1) << "errors of other connections are passed on";

  // An error the layer made without waiting for it does not fail a later call.
  const Window window = x().CreateWindow({0, 0, 30, 30}, 1);
  POINTL p{0, 0};
  XMapWindow(x().dpy(), window);  // no-op request to keep the connection busy
  EXPECT_TRUE(WinMapWindowPoints(static_cast<HWND>(window), HWND_DESKTOP, &p, 1));

  EXPECT_TRUE(WinTerminate(hab));
  EXPECT_EQ(XSetErrorHandler(ProcessHandler), ProcessHandler) << "the process's handler is back";
  ProvokeError(x().dpy());
  EXPECT_EQ(errorsSeenByTheProcess, 2);
}

TEST_F(PmErrorsTest, AHandlerSetOverTheLayersStaysInPlace) {
  XSetErrorHandler(ProcessHandler);
  const HAB hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);
  XSetErrorHandler(LaterHandler);  // someone else, after the layer

  EXPECT_TRUE(WinTerminate(hab));
  EXPECT_EQ(XSetErrorHandler(LaterHandler), LaterHandler);

  // The layer still works below it, and its errors still never reach the process.
  XSetErrorHandler(ProcessHandler);
  const HAB again = WinInitialize(0);
  ASSERT_NE(again, NULLHANDLE);
  RECTL r;
  EXPECT_FALSE(WinQueryWindowRect(0x07FFFFFF, &r));
  EXPECT_EQ(errorsSeenByTheProcess, 0);
  EXPECT_TRUE(WinTerminate(again));
}

TEST_F(PmErrorsTest, AChainThatLoopsBackToTheLayerEndsThere) {
  XSetErrorHandler(ProcessHandler);
  const HAB first = WinInitialize(0);
  ASSERT_NE(first, NULLHANDLE);
  belowChaining = XSetErrorHandler(ChainingHandler);
  ProvokeError(x().dpy());
  EXPECT_EQ(chainingCalls, 1);
  EXPECT_EQ(errorsSeenByTheProcess, 1) << "through the layer's handler to the process's";
  EXPECT_TRUE(WinTerminate(first));

  // The layer goes on top again, over a handler that leads back to it.
  const HAB second = WinInitialize(0);
  ASSERT_NE(second, NULLHANDLE);
  ProvokeError(x().dpy());
  EXPECT_EQ(chainingCalls, 2) << "handed once to the handler below";
  EXPECT_TRUE(WinTerminate(second));
}

TEST_F(PmErrorsTest, ALostServerFailsEveryCallAndEndsNoProcess) {
  const HAB hab = WinInitialize(0);
  ASSERT_NE(hab, NULLHANDLE);
  const HDC dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page{0, 0};
  const HPS ps = GpiCreatePS(hab, dc, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  BITMAPINFOHEADER2 header = xtest::BitmapHeader(64, 64);
  const HBITMAP before = GpiCreateBitmap(ps, &header, 0, nullptr, nullptr);
  ASSERT_NE(before, GPI_ERROR);
  const Window window = x().CreateWindow({0, 0, 64, 64}, 1);
  client_.reset();  // the test's own connection would end the process by Xlib's default

  server_->EndAbruptly();

  EXPECT_EQ(GpiCreateBitmap(ps, &header, 0, nullptr, nullptr), GPI_ERROR);
  RECTL r;
  EXPECT_FALSE(WinQueryWindowRect(static_cast<HWND>(window), &r));
  POINTL p{0, 0};
  EXPECT_FALSE(WinMapWindowPoints(static_cast<HWND>(window), HWND_DESKTOP, &p, 1));
  GpiSetBitmap(ps, before);
  const HPS screen = WinGetScreenPS(HWND_DESKTOP);
  POINTL points[4] = {{0, 0}, {64, 64}, {0, 0}, {64, 64}};
  EXPECT_EQ(GpiBitBlt(ps, screen, 4, points, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
  POINTL at{300, 300};
  EXPECT_FALSE(WinDrawBitmap(screen, before, nullptr, &at, 0, 0, DBM_NORMAL));
  EXPECT_TRUE(WinTerminate(hab)) << "the client side is still freed";

  // The lost server's display number is free for any other Xvfb to take, so the layer is proved
  // to start over on a server of this test's own.
  std::string error;
  server_ = xtest::XvfbServer::start(error);
  ASSERT_NE(server_, nullptr) << error;
  xtest::ScopedDisplayEnv next(server_->DisplayName().c_str());
  const HAB again = WinInitialize(0);
  EXPECT_NE(again, NULLHANDLE) << "a lost server leaves nothing behind that stops a new start";
  EXPECT_TRUE(WinTerminate(again));
}

// In a process of its own: a connection of its own and the layer's, then the server goes away.
[[noreturn]] void LoseTheServerWithAConnectionOfOnesOwn(xtest::XvfbServer& server) {
  Display* own = XOpenDisplay(nullptr);
  const HAB hab = WinInitialize(0);
  if (own == nullptr || hab == NULLHANDLE) std::_Exit(3);
  server.EndAbruptly();  // not this process's child: wait for its end on the connection
  pollfd end{ConnectionNumber(own), POLLIN, 0};
  ::poll(&end, 1, 5000);
  RECTL r;
  WinQueryWindowRect(0x07FFFFFF, &r);  // the layer notices first and goes on
  XSync(own, False);                   // Xlib's default handler exits with status 1
  std::_Exit(0);
}

TEST_F(PmErrorsTest, ALostServerStillEndsAProcessWhoseOwnConnectionNoticesIt) {
  // Only the layer's connections are spared: the process's own keep Xlib's behaviour.
  client_.reset();
  EXPECT_EXIT(LoseTheServerWithAConnectionOfOnesOwn(*server_), ::testing::ExitedWithCode(1), "");
}

}  // namespace
