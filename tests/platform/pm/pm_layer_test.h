// pm_layer_test.h - a fixture for the PM layer: a private X server and an anchor block on it.
#pragma once

#include "pmgpi.h"
#include "pmwin.h"
#include "x_server_test.h"

namespace xtest {

// The header of a bitmap in the test server's format.
inline BITMAPINFOHEADER2 BitmapHeader(ULONG width, ULONG height) {
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  header.cx = width;
  header.cy = height;
  header.cPlanes = 1;
  header.cBitCount = XvfbServer::kDepth;
  return header;
}

class PmLayerTest : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (HasFatalFailure()) return;
    hab_ = WinInitialize(0);
    ASSERT_NE(hab_, NULLHANDLE);
  }

  void TearDown() override {
    if (hab_ != NULLHANDLE) {
      EXPECT_TRUE(WinTerminate(hab_));
    }
    XServerTest::TearDown();
  }

  // A memory device context with its presentation space and a bitmap of the display's format
  // selected into it, all freed with the anchor block.
  struct Memory {
    HDC dc = NULLHANDLE;
    HPS ps = NULLHANDLE;
    HBITMAP bitmap = NULLHANDLE;
  };
  Memory MakeMemory(ULONG width, ULONG height) {
    Memory m;
    m.dc = DevOpenDC(hab_, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL page{0, 0};
    m.ps = GpiCreatePS(hab_, m.dc, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
    BITMAPINFOHEADER2 header = BitmapHeader(width, height);
    m.bitmap = GpiCreateBitmap(m.ps, &header, 0, nullptr, nullptr);
    EXPECT_NE(m.bitmap, NULLHANDLE);
    EXPECT_EQ(GpiSetBitmap(m.ps, m.bitmap), NULLHANDLE);
    return m;
  }

  HAB hab_ = NULLHANDLE;
};

}  // namespace xtest
