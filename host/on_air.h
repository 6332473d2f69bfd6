// on_air.h - the band the simulated card receives (--on-air FILE).
//
// One station a line: `MHZ SIGNAL [stereo|mono] [NAME [| TEXT]]`, for example
//   95.50 80 stereo INTER | Le journal de 8 h
// SIGNAL in percent (0..100); mono unless `stereo` is said; NAME is what the station's RDS
// calls it (its programme service name), TEXT its radiotext. `#` starts a comment; blank lines
// are skipped. A frequency not listed is received with signal 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tuner_state.h"

namespace vhost {

struct Station {
  int64_t khz = 0;
  unsigned signal = 0;
  bool stereo = false;
  std::string name, text;
  bool operator==(const Station&) const = default;
};

class OnAir {
 public:
  // The band in `text`; on a bad line, nothing, and `error` names `fileName`, the line and why.
  static std::optional<OnAir> Parse(std::string_view text, const std::string& fileName,
                                    std::string& error);
  // The band in the file at `path`, as Parse; `error` also says why a file cannot be read.
  static std::optional<OnAir> Load(const std::string& path, std::string& error);

  const std::vector<Station>& Stations() const { return stations_; }
  // The station received at `khz`: the nearest within half the tuner's 50 kHz step.
  const Station* At(int64_t khz) const;
  // What the tuner at `khz` receives: signal, stereo, and the station's name and text.
  void Receive(int64_t khz, TunerState& state) const;

 private:
  std::vector<Station> stations_;
};

}  // namespace vhost
