/*
 * Keeps the last control, band and divider bytes written to the tuner and words the tuning they
 * amount to.
 */
#include "pll_tuner.h"

#include <cstdlib>

#include "console.h"

namespace vhost {

std::optional<std::string> PllTuner::Receive(uint8_t first, uint8_t second) {
  // This bit alone tells the two kinds of write apart. A control write may change the mute but
  // reports nothing; the next divider write's line shows it.
  if (first & pll::kControl) {
    control_ = first;
    band_ = second;
    return std::nullopt;
  }
  tuned_ = true;
  divider_ = static_cast<uint16_t>(first << 8 | second);
  return TunerLine(address_, control_, band_, divider_);
}

std::string PllTuner::Tuning() const {
  return tuned_ ? TuningText(band_, divider_) : std::string();
}

std::string TuningText(uint8_t band, uint16_t divider) {
  // In hundredths of a MHz the frequency is a whole number, no rounding.
  int hundredths = static_cast<int>(PllTuner::DividerHz(divider) / 10000);
  // The sign is printed apart, because -50 / 100 is 0 and "-0.50" would lose its minus.
  int magnitude = std::abs(hundredths);
  return Format("%s%d.%02d MHz %s", hundredths < 0 ? "-" : "", magnitude / 100, magnitude % 100,
                (band & pll::kBandMute) ? "muted" : "unmuted");
}

std::string TunerLine(uint8_t address, uint8_t control, uint8_t band, uint16_t divider) {
  return Format("tuner 0x%02x: %s (control 0x%02x band 0x%02x divider 0x%04x)", address,
                TuningText(band, divider).c_str(), control, band, divider);
}

}  // namespace vhost
