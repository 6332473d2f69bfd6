// pll_bytes.h - the card's PLL tuner as the bus sees it: the two bytes of each write, named once.
// Header-only constants, shared by the module that writes them (fmbridge/tuning.cc) and the
// host's tuner model that decodes them (host/pll_tuner.h), so that neither links the other.
//
// Every write brings two bytes. A first byte with kControl set is the control byte and the
// band byte follows; with it clear the two bytes are the divider, bits 14..8 then 7..0.
//
// The divider rule: the divider counts kStepHundredths (50 kHz) steps of the received frequency
// plus the kIntermediateHundredths (10.7 MHz) intermediate frequency, so the tuner receives
// divider x 50 kHz - 10.7 MHz, and a frequency f in hundredths of a MHz has the divider
// (f + 1070) / 5, truncated (lumitune::Divider, include/lumitune.h, says how a frequency on the
// grid is kept from rounding down).
#pragma once

#include <stdint.h>

namespace pll {

// The control byte: 1 CP T2 T1 T0 RSA RSB OS.
inline constexpr uint8_t kControl = 0x80;  // a control byte (then the band byte), not a divider
inline constexpr uint8_t kControlCP = 0x40;
inline constexpr uint8_t kControlT2 = 0x20;
inline constexpr uint8_t kControlT1 = 0x10;
inline constexpr uint8_t kControlT0 = 0x08;
inline constexpr uint8_t kControlRSA = 0x04;
inline constexpr uint8_t kControlRSB = 0x02;
inline constexpr uint8_t kControlOS = 0x01;

// The band byte: the port bits P7..P0; P3 mutes the tuner's audio.
inline constexpr uint8_t kBandP7 = 0x80;
inline constexpr uint8_t kBandP5 = 0x20;
inline constexpr uint8_t kBandP3 = 0x08;
inline constexpr uint8_t kBandP2 = 0x04;
inline constexpr uint8_t kBandP1 = 0x02;
inline constexpr uint8_t kBandMute = kBandP3;

// What the module sends: the usual tuner's bytes, and the second tuner type's (the file "alps").
inline constexpr uint8_t kRadioControl = kControl | kControlT0;                     // 0x88
inline constexpr uint8_t kRadioBand = kBandP7 | kBandP5 | kBandP2 | kBandP1;        // 0xA6
inline constexpr uint8_t kAlpsControl = kControl | kControlRSA | kControlRSB;       // 0x86
inline constexpr uint8_t kAlpsBand = kBandP2;                                       // 0x04

// The divider rule (above), in hundredths of a MHz.
inline constexpr int kStepHundredths = 5;            // 50 kHz
inline constexpr int kIntermediateHundredths = 1070;  // 10.7 MHz

// A divider's two bytes, as they go on the bus: bits 14..8 (the first, kControl clear) and 7..0.
inline constexpr uint8_t DividerHigh(int32_t divider) { return (divider >> 8) & 0x7F; }
inline constexpr uint8_t DividerLow(int32_t divider) { return divider & 0xFF; }

// What the tuner receives for a divider, in Hz.
inline constexpr int64_t DividerHz(uint16_t divider) {
  return (int64_t{divider} * kStepHundredths - kIntermediateHundredths) * 10000;
}

}  // namespace pll
