// tuner_state.h - what the tuner now has, and the record other programs read it from.
//
// The record is UTF-8 text, "key value" lines ending in LF, first line "vidora-tuner 1", then
// pid, seq, tuned, frequency, muted, device, signal, stereo, refused, rds-pi, rds-ps, rds-pty,
// rds-rt, volume, audio in that order; a key whose value is unknown is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vhost {

// A tuning the device would not take: what was asked, and the device's range (all in kHz).
struct Refusal {
  int64_t askedKhz = 0;
  int64_t lowKhz = 0;
  int64_t highKhz = 0;
  bool operator==(const Refusal&) const = default;
};

// What the station's RDS says; each field empty until it has been received.
struct RdsState {
  std::optional<uint16_t> pi;
  std::string ps, pty, rt;
  bool operator==(const RdsState&) const = default;
};

// The sound loop's, while there is one (--audio): its gain, and its state in words
// ("on hw:1,0 -> default").
struct SoundState {
  std::optional<double> volume;  // 0..1
  std::string audio;
  bool operator==(const SoundState&) const = default;
};

struct TunerState {
  std::optional<int64_t> khz;  // what the tuner has, in kHz
  std::optional<bool> muted;
  std::string device;                // "card" or "radio PATH"; empty: unknown
  std::optional<unsigned> signal;    // percent, 0..100
  std::optional<bool> stereo;
  std::optional<Refusal> refused;    // the last tuning's refusal
  RdsState rds;
  SoundState sound;
  bool operator==(const TunerState&) const = default;
};

// The record's text: `pid` the host's, `seq` counts the publishes (1 first), `tuned` the
// tunings carried out or refused.
std::string TunerRecordText(const TunerState& state, long pid, uint64_t seq, uint64_t tuned);

// `text` on one line: every control character (C0, DEL, and C1 as UTF-8 encodes it) a space.
std::string OneLine(std::string_view text);

// The state in words, one line each: "tuned to 95.500 MHz unmuted, signal 80%, stereo", then
// the station's name (and programme type) and its radiotext where known.
std::string TunerStateLines(const TunerState& state);

// "95.500" for 95500 kHz: the record's MHz, three decimals.
std::string MhzText(int64_t khz);

}  // namespace vhost
