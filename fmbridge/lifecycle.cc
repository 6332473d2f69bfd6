// Start and end of the module: the service table copy, tuner discovery, the tuner log's start.
#include <cstdio>
#include <cstring>

#include "fmbridge.h"
#include "link.h"
#include "textstream.h"

namespace fmbridge {

PLCALLS Pl;
ULONG i2c_addr;
int32_t Inited;

const char kBanner[] = "LifeviewFly98/AverTVPhone98/PixelView/WinFast  FM-tuner plugin; 1 feb 2000;";

int InitStructures() {
  // Every address is probed, highest first; each answer overwrites the last, so the lowest wins.
  for (ULONG addr = 0xCE; addr >= 0xC0; addr -= 2) {
    if (Pl.I2CT != nullptr && Pl.I2CT(addr) != 0) i2c_addr = addr;
  }
  if (FILE* log = OpenTextStream("kavtun.log", "w+")) {
    std::fprintf(log, "%s\n", kBanner);
    std::fprintf(log, "Address: 0x%x\n", static_cast<unsigned>(i2c_addr));
    std::fclose(log);
  }
  return 0;
}

}  // namespace fmbridge

using namespace fmbridge;

extern "C" APIRET PLINIT(PLCALLS* calls, HWND /*hwnd*/, ULONG /*version*/) {
  try {
    // A host without a table gets a module that calls no service.
    if (calls != nullptr)
      std::memcpy(&Pl, calls, sizeof Pl);
    else
      Pl = PLCALLS{};
    InitStructures();
    StartLink();
    Inited = 1;
  } catch (...) {
  }
  return 0;
}

extern "C" APIRET PLDONE(void) {
  // Ends the link so that the module can be unloaded; the hotkey goes on tuning.
  try {
    StopLink();
  } catch (...) {
  }
  return 0;
}
