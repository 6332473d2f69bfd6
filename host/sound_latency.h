// sound_latency.h - what keeps the sound loop's delay where it started: a queue (the capture's
// backlog, the output's queue) that stays a period or more beyond its usual level is cut back,
// one that only passes by is left alone, so that a late wake-up now and then costs nothing
// heard but a shift that would stay (a wake-up late by a period, two clocks drifting apart)
// does not.
#pragma once

#include <alsa/asoundlib.h>

namespace vhost {

class LatencyGuard {
 public:
  // `bound`: frames beyond which a queue is too long when it stays; `atOnce`: beyond which it is
  // cut at the first look.
  LatencyGuard(snd_pcm_sframes_t bound, snd_pcm_sframes_t atOnce)
      : bound_(bound), atOnce_(atOnce) {}

  // One look at the queue, `queued` frames long: true when it is to be cut now, past `atOnce`
  // or past `bound` at this look and the one before.
  bool Cut(snd_pcm_sframes_t queued);

 private:
  const snd_pcm_sframes_t bound_;
  const snd_pcm_sframes_t atOnce_;
  bool overBefore_ = false;
};

}  // namespace vhost
