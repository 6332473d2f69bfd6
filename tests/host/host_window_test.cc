// vidora-host --window under a private Xvfb: the window every module receives as hwnd, the keys
// it forwards, closing it, and snapview grabbing it through the host.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_run.h"
#include "tvplugin.h"
#include "window_geometry.h"
#include "x_server_test.h"

namespace {

using hosttest::HostCommand;
using hosttest::TempDir;
using xtest::XBox;
using namespace std::chrono_literals;

const std::string kProbe = PROBE_MODULE;
const std::string kSnapview = SNAPVIEW_MODULE;
const std::string kFmbridge = FMBRIDGE_MODULE;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class HostWindowTest : public xtest::XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    XSetErrorHandler(IgnoreXError);  // asking after a window that is gone is part of the test
  }

  // Waits for the probe's init line and returns the hwnd it was given.
  static HWND HwndFromInit(testutil::Process& host) {
    EXPECT_TRUE(host.WaitForOutput("probe a: init hwnd=")) << host.Out();
    EXPECT_TRUE(host.WaitForOutput(" version=")) << host.Out();
    std::smatch m;
    const std::string out = host.Out();
    if (!std::regex_search(out, m, std::regex("init hwnd=([0-9]+)"))) return 0;
    return static_cast<HWND>(std::stoul(m[1]));
  }

  void SendKey(Window window, KeySym keysym, unsigned state = 0) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = x().dpy();
    event.xkey.window = window;
    event.xkey.root = x().root();
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.state = state;
    event.xkey.keycode = XKeysymToKeycode(x().dpy(), keysym);
    XSendEvent(x().dpy(), window, True, KeyPressMask, &event);
    XSync(x().dpy(), False);
  }

  unsigned keycode(KeySym keysym) { return XKeysymToKeycode(x().dpy(), keysym) & 0xFF; }

  void CloseWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x().dpy(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x().dpy(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x().dpy(), window, False, NoEventMask, &event);
    XSync(x().dpy(), False);
  }

  // The window's place on the screen, or width 0 if there is no such window.
  XBox where(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x().dpy(), window, &attributes)) return {};
    int rx = 0, ry = 0;
    Window child = None;
    XTranslateCoordinates(x().dpy(), window, x().root(), 0, 0, &rx, &ry, &child);
    return XBox{rx, ry, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height)};
  }

  TempDir dir_;
};

TEST_F(HostWindowTest, EveryModuleGetsTheWindowAndItsKeysAndClosingItEndsTheHost) {
  testutil::Process host(HostCommand({"--window", "--geometry", "320x240+40+50", "--plugin", kProbe}, dir_.Path()));
  const Window window = HwndFromInit(host);
  ASSERT_NE(window, 0u);
  const XBox box = where(window);
  EXPECT_EQ(box.x, 40);
  EXPECT_EQ(box.y, 50);
  EXPECT_EQ(box.width, 320u);
  EXPECT_EQ(box.height, 240u);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x().dpy(), window, &name));
  EXPECT_STREQ(name, "Vidora");
  XFree(name);

  SendKey(window, XK_a);
  SendKey(window, XK_Shift_L, ShiftMask);  // a modifier alone is no key
  SendKey(window, XK_a, ShiftMask);
  SendKey(window, XK_F1);
  SendKey(window, XK_Return);
  char expected[64];
  std::snprintf(expected, sizeof expected, "probe a: press 0x61 0x%02x\n", keycode(XK_a));
  std::string lines = expected;
  std::snprintf(expected, sizeof expected, "probe a: press 0x41 0x%02x\n", keycode(XK_a));
  lines += expected;
  std::snprintf(expected, sizeof expected, "probe a: press 0x00 0x%02x\n", keycode(XK_F1));
  lines += expected;
  std::snprintf(expected, sizeof expected, "probe a: press 0x0d 0x%02x\n", keycode(XK_Return));
  lines += expected;
  EXPECT_TRUE(host.WaitForOutput(lines)) << host.Out();

  CloseWindow(window);
  const hosttest::Finished end = host.Wait(10s);
  EXPECT_EQ(end.ExitStatus(), 0) << end.err;
  EXPECT_NE(end.out.find("probe a: done"), std::string::npos) << "PLDONE before the end";
  XSync(x().dpy(), False);
  EXPECT_EQ(where(window).width, 0u) << "the window is gone";
}

TEST_F(HostWindowTest, TheDefaultWindowIsTvSizedAndWithoutItModulesGetNoWindow) {
  {
    testutil::Process host(HostCommand({"--window", "--plugin", kProbe}, dir_.Path()));
    const Window window = HwndFromInit(host);
    const XBox box = where(window);
    EXPECT_EQ(box.width, 720u);
    EXPECT_EQ(box.height, 576u);
    // The window came from the host's own object, over the system's one libX11.
    const std::string maps = testutil::ReadFile("/proc/" + std::to_string(host.Pid()) + "/maps");
    EXPECT_NE(maps.find("/lib/vidora-host/tv-window.so\n"), std::string::npos) << maps;
    EXPECT_NE(maps.find("/libX11.so"), std::string::npos) << maps;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait().ExitStatus(), 0);
  }
  const hosttest::Finished plain = hosttest::RunHost({"--plugin", kProbe}, dir_.Path(), "k");
  EXPECT_NE(plain.out.find("probe a: init hwnd=0 "), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("probe a: press 0x6b 0x00"), std::string::npos) << plain.out;
}

// The lowest row of the window's dark strip (its lower quarter) that holds a pixel of text, or -1.
int LowestTextRow(const std::vector<uint32_t>& pixels, unsigned width, unsigned height) {
  const uint32_t strip = pixels.at(static_cast<size_t>(height - 1) * width + width - 1);
  for (unsigned row = height; row-- > height * 3 / 4 + 1;)
    for (unsigned col = 0; col < width; ++col)
      if (pixels[static_cast<size_t>(row) * width + col] != strip) return static_cast<int>(row);
  return -1;
}

// The test card shows the published state: off the band one line, on a station with a name and
// a radiotext two more under it.
TEST_F(HostWindowTest, TheStatusShowsTheStationsNameAndTextUnderTheTuning) {
  dir_.Write("band", "95.50 80 stereo INTER | Le journal de 8 h\n");
  int lowest[2] = {-1, -1};
  const char* frequencies[2] = {"101.7\n", "95.5\n"};
  for (int i = 0; i < 2; ++i) {
    dir_.Write("freq", frequencies[i]);
    testutil::Process host(HostCommand({"--window", "--geometry", "720x576+0+0", "--on-air", "band",
                                        "--plugin", kFmbridge, "--keys", "F"},
                                       dir_.Path()));
    ASSERT_TRUE(host.WaitForOutput("tuner 0xc2: ")) << host.Out() << host.Err();
    // The record is written, and the window redrawn, just after the tuner's line.
    for (int tries = 0; tries < 100; ++tries) {
      lowest[i] = LowestTextRow(x().ScreenPixels({0, 0, 720, 576}), 720, 576);
      if (i == 0 || lowest[i] > lowest[0] + 30) break;
      std::this_thread::sleep_for(20ms);
    }
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait().ExitStatus(), 0);
  }
  EXPECT_GT(lowest[0], 576 * 3 / 4) << "no status line";
  EXPECT_GT(lowest[1], lowest[0] + 30) << "no name and text under the tuning";
}

TEST_F(HostWindowTest, SnapviewPaintsTheTestCardAtThreeHundredThroughTheHost) {
  testutil::Process host(HostCommand({"--window", "--geometry", "360x288+700+20", "--plugin", kSnapview, "--plugin",
                    kProbe},
                   dir_.Path()));
  const Window window = HwndFromInit(host);
  ASSERT_NE(window, 0u);
  const XBox box = where(window);
  // Wait until the test card is drawn: its first bar is not the black background.
  for (int i = 0; i < 200 && x().ScreenPixels({box.x + 2, box.y + 2, 1, 1}).at(0) == 0; ++i)
    std::this_thread::sleep_for(10ms);
  const auto card = x().ScreenPixels(box);
  ASSERT_NE(card.at(0), 0u);

  SendKey(window, XK_s);
  ASSERT_TRUE(host.WaitForOutput("probe a: press 0x73")) << host.Out();

  EXPECT_EQ(xtest::ComparePixels(card, x().ScreenPixels(XBoxAtPm(300, 300, 360, 288)), 360), "");
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait().ExitStatus(), 0);
}

// Keys given on the command line go out once the window shows its test card, so that snapview's
// grab at the first of them copies the card and not the black of a window not yet drawn.
TEST_F(HostWindowTest, KeysFromTheCommandLineWaitUntilTheWindowIsDrawn) {
  testutil::Process host(HostCommand({"--window", "--geometry", "360x288+700+20", "--plugin", kSnapview,
                                      "--plugin", kProbe, "--keys", "s"},
                                     dir_.Path()));
  const Window window = HwndFromInit(host);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(host.WaitForOutput("probe a: press 0x73")) << host.Out();
  const auto card = x().ScreenPixels(where(window));
  ASSERT_NE(card.at(0), 0u) << "the card is drawn";
  EXPECT_EQ(xtest::ComparePixels(card, x().ScreenPixels(XBoxAtPm(300, 300, 360, 288)), 360), "");
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait().ExitStatus(), 0);
}

// Both the host's connection and snapview's chain their X error handlers in the one process; the
// host's notices the loss, says so, and fails once every module is done.
TEST_F(HostWindowTest, ALostXServerEndsTheHostInOrderWithAMessageAndStatusOne) {
  testutil::Process host(HostCommand({"--window", "--plugin", kSnapview, "--plugin", kProbe}, dir_.Path()));
  const Window window = HwndFromInit(host);
  ASSERT_NE(window, 0u);
  SendKey(window, XK_g);
  ASSERT_TRUE(host.WaitForOutput("probe a: press 0x67")) << host.Out();
  client_.reset();  // the test's own connection would end the test by Xlib's default

  server_->EndAbruptly();

  const hosttest::Finished end = host.Wait(10s);
  EXPECT_EQ(end.ExitStatus(), 1) << end.err;
  EXPECT_NE(end.err.find("vidora-host: lost the X display " + server_->DisplayName() + "\n"),
            std::string::npos)
      << end.err;
  EXPECT_NE(end.out.find("probe a: done"), std::string::npos) << "PLDONE of every module";
}

TEST_F(HostWindowTest, SnapviewWithoutTheWindowFailsItsPressesQuietly) {
  const XBox paintArea = XBoxAtPm(300, 300, 400, 300);
  const auto before = x().ScreenPixels(paintArea);
  const hosttest::Finished end = hosttest::RunHost({"--plugin", kSnapview}, dir_.Path(), "abc");
  EXPECT_EQ(end.ExitStatus(), 0) << end.err;
  EXPECT_EQ(xtest::ComparePixels(before, x().ScreenPixels(paintArea), 400), "");
}

TEST_F(HostWindowTest, RefusesBadGeometryAndAMissingDisplay) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--geometry", "320x240", "--plugin", kProbe}, "needs --window"},
      {{"--window", "--geometry", "320", "--plugin", kProbe}, "--geometry takes"},
      {{"--window", "--geometry=0x240", "--plugin", kProbe}, "--geometry takes"},
      {{"--window", "--geometry", "320x240-5+0", "--plugin", kProbe}, "--geometry takes"},
  };
  for (const Case& c : cases) {
    const hosttest::Finished end = hosttest::RunHost(c.args, dir_.Path());
    EXPECT_EQ(end.ExitStatus(), 2) << c.message;
    EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
  }
  xtest::ScopedDisplayEnv noDisplay(nullptr);
  const hosttest::Finished end = hosttest::RunHost({"--window", "--plugin", kProbe}, dir_.Path());
  EXPECT_EQ(end.ExitStatus(), 2);
  EXPECT_NE(end.err.find("cannot open the X display"), std::string::npos) << end.err;
  EXPECT_EQ(end.out.find("probe a: init"), std::string::npos) << "no module was started";
}

TEST(TvWindowGeometryTest, ParsesSizeAndPlace) {
  struct Case {
    const char* text;
    bool ok;
    unsigned width, height;
    int x, y;
  };
  const std::vector<Case> cases = {
      {"720x576", true, 720, 576, 0, 0},     {"320x240+40+50", true, 320, 240, 40, 50},
      {"1x1+0+0", true, 1, 1, 0, 0},         {"32767x32767+32767+0", true, 32767, 32767, 32767, 0},
      {"32768x10", false, 0, 0, 0, 0},       {"0x10", false, 0, 0, 0, 0},
      {"10x", false, 0, 0, 0, 0},            {"x10", false, 0, 0, 0, 0},
      {"10x10+5", false, 0, 0, 0, 0},        {"10x10+5+", false, 0, 0, 0, 0},
      {"10x10-5-5", false, 0, 0, 0, 0},      {"10x10+5+5 ", false, 0, 0, 0, 0},
      {"-10x10", false, 0, 0, 0, 0},         {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto g = vhost::ParseGeometry(c.text);
    ASSERT_EQ(g.has_value(), c.ok);
    if (!g) continue;
    EXPECT_EQ(g->width, c.width);
    EXPECT_EQ(g->height, c.height);
    EXPECT_EQ(g->x, c.x);
    EXPECT_EQ(g->y, c.y);
  }
}

}  // namespace
