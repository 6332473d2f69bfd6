// sound_gain.h - the sound loop's gain: a level that moves to each new target along a short
// straight ramp, so that a mute, an unmute or a new volume never clicks.
//
// Samples are interleaved frames; every channel of a frame gets the same gain. Not
// thread-safe: the loop's own thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vhost {

class GainRamp {
 public:
  // `fadeFrames`: how many frames a move from any level to any other takes (at least 1).
  explicit GainRamp(size_t fadeFrames, float level = 1.0f);

  // The level to move to from here (0: silence, 1: as captured); the ramp restarts.
  void SetTarget(float target);
  float Target() const { return target_; }
  float Level() const { return level_; }

  // Multiplies `frames` frames of `channels` samples in place, the ramp advancing one step a
  // frame; integer samples are rounded to the nearest and kept within their range.
  void Apply(int16_t* samples, size_t frames, unsigned channels);
  void Apply(int32_t* samples, size_t frames, unsigned channels);
  void Apply(float* samples, size_t frames, unsigned channels);

 private:
  template <typename Sample>
  void ApplyTo(Sample* samples, size_t frames, unsigned channels);
  float NextLevel();

  const size_t fadeFrames_;
  float level_;
  float target_;
  float step_ = 0;  // added to level_ each frame until it reaches target_
};

}  // namespace vhost
