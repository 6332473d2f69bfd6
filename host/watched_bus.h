// watched_bus.h - a real adapter's bus (--i2c-dev) with the tuner's state read off its writes.
//
// The host cannot ask a real card's tuner what it has; it sees the bytes the modules program.
// Each address written to gets a PLL model of its own (the module's tuner is whichever it
// found), and after each divider write the observer hears the frequency and mute decoded. The
// general call address (0), which the adapter bus never sends to, is no tuner's.
#pragma once

#include <functional>
#include <map>

#include "i2c_bus.h"
#include "mutex.h"
#include "pll_tuner.h"
#include "tuner_state.h"

namespace vhost {

class WatchedBus final : public I2cBus {
 public:
  using Observer = std::function<void(const TunerState&)>;
  explicit WatchedBus(I2cBus& inner) : inner_(inner) {}

  bool Test(uint32_t address) override { return inner_.Test(address); }
  int32_t Read(uint32_t address) override { return inner_.Read(address); }
  void Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;
  void OnTuned(Observer observer);

 private:
  I2cBus& inner_;
  base::Mutex mutex_;  // modules write from their own threads
  std::map<uint8_t, PllTuner> tuners_ GUARDED_BY(mutex_);
  Observer onTuned_ GUARDED_BY(mutex_);
};

}  // namespace vhost
