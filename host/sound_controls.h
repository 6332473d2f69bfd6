// sound_controls.h - what the host asks of a sound loop, wherever the loop lives: SoundLoop
// itself (in sound-loop.so, and in the tests), or the host's hold on the loaded object
// (LoadedSound).
#pragma once

#include <string>

namespace vhost {

struct SoundRoute {
  std::string capture;              // the card's capture device, "hw:1,0"
  std::string playback = "default";  // the listener's output
};

class SoundControls {
 public:
  virtual ~SoundControls() = default;
  // Any thread. The gain the loop moves to: 0 while muted, else the volume.
  virtual void SetMuted(bool muted) = 0;
  virtual void SetVolume(double volume) = 0;  // clamped to 0..1
  virtual double Volume() const = 0;
  // The loop's state in words: "on hw:1,0 -> default", or "waiting for hw:1,0" while lost.
  virtual std::string State() const = 0;
};

}  // namespace vhost
