// Tuner programming: the divider, the control and band bytes, the two bus writes, the log.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "dosfile.h"
#include "fmbridge.h"
#include "lumitune.h"
#include "pll_bytes.h"
#include "tuner_log.h"

namespace fmbridge {

base::FairMutex tuneLock;
int32_t mute;
uint8_t control;
uint8_t band;
int32_t N;

namespace {

void SendToTuner(ULONG first, ULONG second) REQUIRES(tuneLock) {
  if (Pl.I2CW != nullptr) Pl.I2CW(i2c_addr, first, second, 1);
}

// "%.2f" without the host's locale: the log reads the same under any LC_NUMERIC.
void LogFrequency(FILE* log, double mhz) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, mhz, std::chars_format::fixed, 2);
  if (ec != std::errc{}) return;
  *end = '\0';
  std::fprintf(log, "New frequency: %s\n", text);
}

}  // namespace

int fexist(const char* path) {
  if (path == nullptr) return 0;
  FILESTATUS3 info{};
  if (DosQueryPathInfo(path, FIL_STANDARD, &info, sizeof info) != NO_ERROR) return 0;
  return (info.attrFile & FILE_DIRECTORY) ? 0 : 1;
}

int32_t Divider(double f) { return lumitune::Divider(f); }

int SetFreq(double f) {
  // Not a number has no divider: refuse it rather than send garbage to the tuner.
  if (std::isnan(f)) return 0;
  if (f < lumitune::kMinHundredths) f = lumitune::kMinHundredths;
  if (f > lumitune::kMaxHundredths) f = lumitune::kMaxHundredths;
  N = Divider(f);

  FILE* log = TunerLog();
  if (fexist("alps")) {
    control = pll::kAlpsControl;
    band = pll::kAlpsBand;
  } else {
    control = pll::kRadioControl;
    band = mute ? pll::kRadioBand | pll::kBandMute : pll::kRadioBand;
    if (log) std::fputs(mute ? "mute\n" : "unmute\n", log);
    mute = 0;
  }
  SendToTuner(control, band);
  SendToTuner(pll::DividerHigh(N), pll::DividerLow(N));
  if (log) {
    LogFrequency(log, f / 100);
    TunerLogWritten();
  }
  return 0;
}

void Tune(int32_t muteRequest, double hundredths) {
  base::FairMutexLock hold(tuneLock);
  mute = muteRequest;
  SetFreq(hundredths);
}

}  // namespace fmbridge
