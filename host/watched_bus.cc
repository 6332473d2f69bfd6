/*
 * Passes each write to the inner bus first, then feeds it to the tuner model kept for that
 * address, whose decoded state goes to the observer.
 */
#include "watched_bus.h"

namespace vhost {

void WatchedBus::Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) {
  inner_.Write(address, first, second, fourth);
  const auto at = static_cast<uint8_t>(address & 0xFE);
  if (address > 0xFF || at == 0) return;
  base::MutexLock lock(mutex_);
  PllTuner& tuner = tuners_.try_emplace(at, at).first->second;
  if (!tuner.Receive(static_cast<uint8_t>(first), static_cast<uint8_t>(second)) || !onTuned_)
    return;
  TunerState state;
  state.khz = tuner.FrequencyHz() / 1000;
  state.muted = tuner.Muted();
  state.device = "card";
  // Runs with mutex_ held, so the observer must not call Write or OnTuned on this bus.
  onTuned_(state);
}

void WatchedBus::OnTuned(Observer observer) {
  base::MutexLock lock(mutex_);
  onTuned_ = std::move(observer);
}

}  // namespace vhost
