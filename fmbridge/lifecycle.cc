// Start and end of the module: the service table copy, tuner discovery, the tuner log's start.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fmbridge.h"
#include "link.h"
#include "tuner_log.h"

namespace fmbridge {

PLCALLS Pl;
ULONG i2c_addr;
int32_t Inited;

const char kBanner[] = "LifeviewFly98/AverTVPhone98/PixelView/WinFast  FM-tuner plugin; 1 feb 2000;";

namespace {

constexpr ULONG kHighestAddress = 0xCE;
constexpr ULONG kLowestAddress = 0xC0;

// A card where nothing answered tunes nothing: the user is told where the module looked.
void SayNoTuner() {
  std::string tried;
  for (ULONG addr = kHighestAddress; addr >= kLowestAddress; addr -= 2) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(addr));
    tried += tried.empty() ? "" : addr == kLowestAddress ? " or " : ", ";
    tried += text;
  }
  std::fprintf(stderr, "fmbridge: no tuner answered at %s: tunings go nowhere\n", tried.c_str());
}

}  // namespace

int InitStructures() {
  // Every address is probed, highest first; each answer overwrites the last, so the lowest wins.
  bool answered = false;
  for (ULONG addr = kHighestAddress; addr >= kLowestAddress; addr -= 2) {
    if (Pl.I2CT != nullptr && Pl.I2CT(addr) != 0) {
      i2c_addr = addr;
      answered = true;
    }
  }
  if (!answered && Pl.I2CT != nullptr) SayNoTuner();
  if (FILE* log = FreshTunerLog()) {
    std::fprintf(log, "%s\n", kBanner);
    std::fprintf(log, "Address: 0x%x\n", static_cast<unsigned>(i2c_addr));
    TunerLogWritten();
  }
  return 0;
}

namespace {

// A host may unload the module, or end its process, without PLDONE: the link thread must not
// go on in code that is gone or among globals already destroyed. Made at the first PLINIT, so
// that it is destroyed before everything that existed earlier: at dlclose with the module's
// own globals, at exit with the process's.
class LinkStopper {
 public:
  ~LinkStopper() {
    // A forked child inherits this object but not the link thread; the link is its parent's.
    if (getpid() == owner_) StopLink();
  }

 private:
  pid_t owner_ = getpid();
};

void StopLinkAtUnload() { static LinkStopper stopper; }

// The host's table and the tuner's address, taken under the tuning lock: a PLINIT made again
// while the link tunes changes them between two tunings, never under one.
void Initialise(const PLCALLS* calls) EXCLUDES(tuneLock) {
  base::FairMutexLock hold(tuneLock);
  // A host without a table gets a module that calls no service.
  if (calls != nullptr)
    std::memcpy(&Pl, calls, sizeof Pl);
  else
    Pl = PLCALLS{};
  InitStructures();
}

}  // namespace

}  // namespace fmbridge

using namespace fmbridge;

extern "C" APIRET PLINIT(PLCALLS* calls, HWND /*hwnd*/, ULONG /*version*/) {
  try {
    Initialise(calls);
    StopLinkAtUnload();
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
