// v4l2_radio.h - a real radio receiver through Video4Linux2 (/dev/radioN).
//
// The card's tuner model decodes what the modules program; this applies the result to the
// device: the frequency in the device's own units, and the mute control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tuner_state.h"
#include "unique_fd.h"

namespace vhost {

// V4L2 frequencies count 62.5 Hz steps on a tuner with V4L2_TUNER_CAP_LOW, else 62.5 kHz.
uint32_t HzToDeviceUnits(int64_t hz, bool lowUnits);  // rounded to the nearest unit
// Thousandths of a MHz (kHz), rounded half up: what "NNN.NNN MHz" shows.
int64_t DeviceUnitsToKhz(uint32_t units, bool lowUnits);
// "101.700 MHz" for `khz`.
std::string KhzText(int64_t khz);

class V4l2Radio {
 public:
  // Opens `path` once and checks that it is a radio receiver with a tuner; on failure
  // returns null and says why in `error`, naming the path.
  static std::unique_ptr<V4l2Radio> Open(const std::string& path, std::string& error);

  // What a tuning left the device with: `state` as the device reads it back ("radio PATH",
  // frequency, mute, signal, stereo, a refusal), `text` the same for the tuner line:
  // "radio /dev/radio0: 101.700 MHz, signal 100%, stereo".
  struct Reading {
    TunerState state;
    std::string text;
  };

  // Tunes the device to `hz` and mutes or unmutes it; a frequency outside the device's range
  // is not sent (one line says so, and the reading carries the refusal).
  Reading Apply(int64_t hz, bool muted);

  const std::string& Path() const { return path_; }
  // The device delivers RDS blocks to read() (V4L2_CAP_RDS_CAPTURE).
  bool HasRds() const { return hasRds_; }

 private:
  V4l2Radio(std::string path, base::UniqueFd fd, bool lowUnits, uint32_t low, uint32_t high,
            bool hasMute, bool hasRds)
      : path_(std::move(path)), fd_(std::move(fd)), lowUnits_(lowUnits), low_(low), high_(high),
        hasMute_(hasMute), hasRds_(hasRds) {}
  void SetMute(bool muted);
  bool InRange(int64_t hz) const;
  void ReadBack(Reading& reading);
  void ReadMute(TunerState& state);

  const std::string path_;
  const base::UniqueFd fd_;  // the one thread that tunes (under the bus's lock) uses it
  const bool lowUnits_;
  const uint32_t low_, high_;  // the tuner's range, in device units
  const bool hasMute_;         // V4L2_CID_AUDIO_MUTE: not every receiver has one
  const bool hasRds_;
};

}  // namespace vhost
