// sound_pcm.h - the ALSA devices of the sound loop: opening one with the reason in words when
// it cannot be used, and setting it to the loop's shape.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

namespace vhost {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// What both ends of the loop run with. Periods are what the loop moves at a time.
struct SoundShape {
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 2;
  unsigned rate = 48000;
  snd_pcm_uframes_t period = 0;  // frames
  snd_pcm_uframes_t buffer = 0;  // frames
};

// Why a device cannot be used, for the one line the host says at start.
enum class PcmFault { kNone, kAbsent, kBusy, kWrongDirection, kFormat, kOther };

struct PcmOpened {
  PcmHandle pcm;
  PcmFault fault = PcmFault::kNone;
  std::string error;  // with a fault: the line, naming the device
};

// Opens `name` for `stream`, non-blocking.
PcmOpened OpenPcm(const std::string& name, snd_pcm_stream_t stream);
// The same; a card's own device (an ALSA "hw" PCM) is then opened again in blocking mode, where
// a read waits in the kernel for its period, and for no longer than the kernel's bound (a
// blocking open would wait for a busy device instead of saying so, and a device opened without
// blocking keeps it: the kernel takes the mode at open only). A plug-in's blocking read could
// wait without end, so any other device stays non-blocking: snd_pcm_nonblock() tells which. A
// program that takes the device between the two opens makes the second one wait for it.
PcmOpened OpenBlockingPcm(const std::string& name, snd_pcm_stream_t stream);

// Sets the capture device to the first sample format the loop handles (S16, S32, FLOAT), two
// channels or one, the rate nearest `shape.rate`, periods of 10 ms; `shape` gets what the device
// took. False with `error` (naming `name`) when it offers nothing the loop can take.
bool SetCaptureShape(snd_pcm_t* pcm, const std::string& name, SoundShape& shape,
                     std::string& error);
// Sets the output to the capture's format, channels and rate exactly, with periods of the same
// length, and a buffer of four.
bool SetPlaybackShape(snd_pcm_t* pcm, const std::string& name, SoundShape& shape,
                      std::string& error);

}  // namespace vhost
