// sound_fixture.h - alsa-lib's own plug-ins standing in for a card and a speaker: a private
// configuration (ALSA_CONFIG_PATH) whose devices read a tone from a file and write what they are
// given to another.
//
//   tone:IN          capture: the raw samples of IN, in whatever format the reader takes
//   floattone:IN     the same, offering 32-bit float samples only
//   record:OUT       playback: every sample played, raw, into OUT
//   floatrecord:OUT  the same, taking 32-bit float samples only
//   mulawonly        capture and playback, mu-law samples only
//   playonly         a playback device with no capture side
//   captureonly      a capture device with no playback side
//   silent           playback: discards
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundtest {

inline constexpr char kConfig[] = R"(
pcm.tone {
  @args [ IN ]
  @args.IN { type string }
  type file
  slave.pcm { type null }
  file "/dev/null"
  infile $IN
  format raw
}
pcm.floattone {
  @args [ IN ]
  @args.IN { type string }
  type file
  slave.pcm { type lfloat slave { pcm { type null } format S16_LE } }
  file "/dev/null"
  infile $IN
  format raw
}
pcm.record {
  @args [ OUT ]
  @args.OUT { type string }
  type file
  slave.pcm { type null }
  file $OUT
  format raw
}
pcm.floatrecord {
  @args [ OUT ]
  @args.OUT { type string }
  type file
  slave.pcm { type lfloat slave { pcm { type null } format S16_LE } }
  file $OUT
  format raw
}
pcm.mulawonly { type mulaw slave { pcm { type null } format S16_LE } }
pcm.playonly { type asym playback.pcm { type null } }
pcm.captureonly { type asym capture.pcm { type null } }
pcm.silent { type null }
)";

// Writes the configuration into `dir` and points alsa-lib (this process's and its children's)
// at it; call before the first device opens.
inline void UsePrivateConfig(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / "asound.conf";
  std::ofstream(file) << kConfig;
  setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
}

inline constexpr unsigned kRate = 48000;
inline constexpr double kToneHz = 1000;
inline constexpr double kAmplitude = 8000;

// `frames` stereo frames of the tone, both channels alike.
template <typename Sample>
std::vector<Sample> Tone(size_t frames, double scale = 1.0) {
  std::vector<Sample> samples;
  for (size_t i = 0; i < frames; ++i) {
    double v = kAmplitude * scale * std::sin(2 * M_PI * kToneHz * static_cast<double>(i) / kRate);
    Sample s = std::is_floating_point_v<Sample> ? static_cast<Sample>(v / 32768.0)
                                                : static_cast<Sample>(std::lround(v));
    samples.push_back(s);
    samples.push_back(s);
  }
  return samples;
}

template <typename Sample>
void WriteSamples(const std::filesystem::path& path, const std::vector<Sample>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
}

template <typename Sample>
std::vector<Sample> ReadSamples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(samples.size() * sizeof(Sample)),
            reinterpret_cast<char*>(samples.data()));
  return samples;
}

}  // namespace soundtest
