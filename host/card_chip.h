// card_chip.h - the capture chip's audio mute and registers, kept in memory.
//
// Neither the simulated card nor an i2c-dev adapter gives the host a real capture chip, so
// the chip's state is a model on both: SetRegister stores, GetRegister reads back, SwitchMute
// records the mute. --verbose prints each call.
#pragma once

#include <cstdint>
#include <map>
#include "mutex.h"

namespace vhost {

class CardChip {
 public:
  explicit CardChip(bool verbose) : verbose_(verbose) {}

  void SwitchMute(uint32_t on);
  void SetRegister(uint32_t reg, uint32_t value);
  uint32_t GetRegister(uint32_t reg);  // 0 for a register never written
  bool Muted();

 private:
  const bool verbose_;
  base::Mutex mutex_;
  bool muted_ GUARDED_BY(mutex_) = false;
  std::map<uint32_t, uint32_t> registers_ GUARDED_BY(mutex_);
};

}  // namespace vhost
