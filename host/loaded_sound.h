// loaded_sound.h - the sound loop as the host holds it: through its own shared object,
// lib/vidora-host/sound-loop.so beside the host's bin/ folder, loaded (and alsa-lib with it)
// only when a sound loop is asked for. What the loop does is SoundLoop's (sound_loop.h) inside.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dl_handle.h"
#include "sound_controls.h"
#include "sound_object.h"

namespace vhost {

// Where the host looks for its sound object: lib/vidora-host/ beside the folder that holds
// `executable`, as for the TV window (TvWindowObjectPath).
std::string SoundObjectPath(const std::string& executable);

class LoadedSound final : public SoundControls {
 public:
  // Loads the object found from the host's own executable and opens the route's devices there;
  // nullptr with a one-line reason in `error`: the object missing or not this host's, or a
  // device that cannot be had.
  static std::unique_ptr<LoadedSound> Open(const SoundRoute& route, std::string& error);
  ~LoadedSound() override;
  LoadedSound(const LoadedSound&) = delete;
  LoadedSound& operator=(const LoadedSound&) = delete;

  // As SoundLoop::Start: `onState` on the loop's thread at each change of State(). An exception
  // it throws is dropped there (that one change goes unsaid), since none may cross the object.
  void Start(std::function<void()> onState);

  void SetMuted(bool muted) override { calls_->set_muted(loop_, muted ? 1 : 0); }
  void SetVolume(double volume) override { calls_->set_volume(loop_, volume); }
  double Volume() const override { return calls_->volume(loop_); }
  std::string State() const override;

 private:
  LoadedSound(DlHandle object, const SoundObjectTable* calls, SoundObjectLoop* loop)
      : object_(std::move(object)), calls_(calls), loop_(loop) {}

  DlHandle object_;  // first: unloaded after the loop is closed
  const SoundObjectTable* calls_;
  SoundObjectLoop* loop_;
  std::function<void()> onState_;  // set before the loop's thread starts, called on it
};

}  // namespace vhost
