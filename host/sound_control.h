// sound_control.h - what the control channel (control_socket.h) answers about the sound loop.
//
//   "volume"      -> "volume 0.500"     the gain the loop moves to, 0.000..1.000
//   "volume 0.25" -> "volume 0.250"     set (clamped to 0..1), then as above
//   either, without a sound loop        -> "error no sound loop: vidora-host runs without --audio"
//   anything else                       -> "error unknown request"
#pragma once

#include <string>

#include "sound_controls.h"

namespace vhost {

// `sound` null: the host runs no sound loop.
std::string AnswerControl(const std::string& request, SoundControls* sound);

// "0.500": the volume as the channel and the tuner's record write it.
std::string VolumeText(double volume);

}  // namespace vhost
