// pll_tuner.h - a model of the card's PLL tuner: what it makes of the bytes it receives.
//
// The bytes and the divider rule are named in include/pll_bytes.h: a control byte and its band
// byte, or the divider's two bytes; the band's mute bit mutes it. Not thread-safe: the bus that
// holds it serialises the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pll_bytes.h"

namespace vhost {

class PllTuner {
 public:
  explicit PllTuner(uint8_t address) : address_(address) {}

  uint8_t Address() const { return address_; }
  // Takes one two-byte write; after a divider write, returns the line that reports the tuning.
  std::optional<std::string> Receive(uint8_t first, uint8_t second);
  // What the tuner is tuned to, as "101.70 MHz unmuted"; empty before the first divider.
  std::string Tuning() const;
  // The status byte a read returns: power-on flag until the first divider, then "in lock".
  uint8_t StatusByte() const { return tuned_ ? kInLock : kPowerOn; }
  // The last divider's frequency and the band's mute, as Tuning() shows them.
  int64_t FrequencyHz() const { return DividerHz(divider_); }
  bool Muted() const { return (band_ & pll::kBandMute) != 0; }

  // What the tuner receives for `divider` (pll_bytes.h).
  static constexpr int64_t DividerHz(uint16_t divider) { return pll::DividerHz(divider); }

  static constexpr uint8_t kPowerOn = 0x80;
  static constexpr uint8_t kInLock = 0x40;

 private:
  uint8_t address_;
  uint8_t control_ = 0;
  uint8_t band_ = 0;
  uint16_t divider_ = 0;
  bool tuned_ = false;
};

// "tuner 0xc2: 101.70 MHz unmuted (control 0x88 band 0xa6 divider 0x08c8)". Scripts read this
// line: the "NNN.NN MHz" and the word muted/unmuted stay as they are.
std::string TunerLine(uint8_t address, uint8_t control, uint8_t band, uint16_t divider);
// The "NNN.NN MHz muted|unmuted" part of that line.
std::string TuningText(uint8_t band, uint16_t divider);

}  // namespace vhost
