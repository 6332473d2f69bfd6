/*
 * Answers one request by matching its prefix, applying a number if one follows, and reading the
 * volume back for the reply.
 */
#include "sound_control.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "console.h"

namespace vhost {

std::string VolumeText(double volume) { return Format("%.3f", volume); }

std::string AnswerControl(const std::string& request, SoundControls* sound) {
  const std::string kVolume = "volume";
  if (request.compare(0, kVolume.size(), kVolume) != 0) return "error unknown request";
  std::string rest = request.substr(kVolume.size());
  if (!rest.empty()) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(rest.c_str(), &end);
    // strtod skips leading spaces itself, so "volume0.5" is refused by the first test. "volume "
    // alone converts nothing and leaves end on the space; "nan" and "inf" parse but are not
    // finite.
    if (rest[0] != ' ' || errno != 0 || *end != '\0' || !std::isfinite(value))
      return "error volume takes a number from 0 to 1";
    if (!sound) return "error no sound loop: vidora-host runs without --audio";
    sound->SetVolume(value);
  }
  if (!sound) return "error no sound loop: vidora-host runs without --audio";
  return "volume " + VolumeText(sound->Volume());
}

}  // namespace vhost
