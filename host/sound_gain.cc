/*
 * Scales interleaved samples by a gain that moves in equal steps. SetTarget works out the step
 * from the current level, and the three Apply overloads share one template that advances the level
 * once a frame. The level carries over between calls, so a ramp may span several buffers.
 */
#include "sound_gain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace vhost {
namespace {

template <typename Sample>
Sample Scaled(Sample sample, float gain) {
  if constexpr (std::is_floating_point_v<Sample>) {
    return sample * gain;
  } else {
    // In double: an int32_t does not fit a float's mantissa.
    double value = std::nearbyint(static_cast<double>(sample) * gain);
    // Clamped before the cast, which is undefined for a value out of range: an int16_t 30000 at
    // gain 1.5 gives 45000, held to 32767.
    value = std::clamp(value, static_cast<double>(std::numeric_limits<Sample>::min()),
                       static_cast<double>(std::numeric_limits<Sample>::max()));
    return static_cast<Sample>(value);
  }
}

}  // namespace

GainRamp::GainRamp(size_t fadeFrames, float level)
    : fadeFrames_(std::max<size_t>(fadeFrames, 1)), level_(level), target_(level) {}

void GainRamp::SetTarget(float target) {
  target_ = target;
  // With 4 fade frames, 1 to 0 steps by -0.25; turned back at 0.5 towards 1, it steps by 0.125 and
  // takes 4 frames again.
  step_ = (target_ - level_) / static_cast<float>(fadeFrames_);
}

float GainRamp::NextLevel() {
  if (level_ == target_) return level_;
  level_ += step_;
  // The last step lands on the target exactly, whatever the rounding on the way.
  if ((step_ > 0 && level_ >= target_) || (step_ < 0 && level_ <= target_) || step_ == 0)
    level_ = target_;
  return level_;
}

template <typename Sample>
void GainRamp::ApplyTo(Sample* samples, size_t frames, unsigned channels) {
  // Both tests count: a level still at 1 with a new target has a ramp to begin.
  if (level_ == target_ && level_ == 1.0f) return;  // the usual period: nothing to scale
  for (size_t frame = 0; frame < frames; ++frame) {
    float gain = NextLevel();
    if (gain == 1.0f) continue;
    Sample* first = samples + frame * channels;
    for (unsigned c = 0; c < channels; ++c) first[c] = Scaled(first[c], gain);
  }
}

void GainRamp::Apply(int16_t* samples, size_t frames, unsigned channels) {
  ApplyTo(samples, frames, channels);
}
void GainRamp::Apply(int32_t* samples, size_t frames, unsigned channels) {
  ApplyTo(samples, frames, channels);
}
void GainRamp::Apply(float* samples, size_t frames, unsigned channels) {
  ApplyTo(samples, frames, channels);
}

}  // namespace vhost
