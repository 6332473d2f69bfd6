#include "sound_latency.h"

namespace vhost {

bool LatencyGuard::Cut(snd_pcm_sframes_t queued) {
  bool over = queued > bound_;
  bool cut = queued > atOnce_ || (over && overBefore_);
  overBefore_ = over && !cut;  // after a cut, the queue is looked at afresh
  return cut;
}

}  // namespace vhost
