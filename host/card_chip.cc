/*
 * Each method holds mutex_ for its whole body, printing included, so verbose lines appear in the
 * order in which the calls took effect.
 */
#include "card_chip.h"

#include "console.h"

namespace vhost {

void CardChip::SwitchMute(uint32_t on) {
  base::MutexLock lock(mutex_);
  muted_ = on != 0;
  if (verbose_) PrintLine(muted_ ? "card: audio muted" : "card: audio unmuted");
}

void CardChip::SetRegister(uint32_t reg, uint32_t value) {
  base::MutexLock lock(mutex_);
  registers_[reg] = value;
  if (verbose_) PrintLine(Format("card: register 0x%x := 0x%x", reg, value));
}

uint32_t CardChip::GetRegister(uint32_t reg) {
  base::MutexLock lock(mutex_);
  // Uses find because operator[] would add an entry for every register merely read.
  auto it = registers_.find(reg);
  uint32_t value = it == registers_.end() ? 0 : it->second;
  if (verbose_) PrintLine(Format("card: register 0x%x = 0x%x", reg, value));
  return value;
}

bool CardChip::Muted() {
  base::MutexLock lock(mutex_);
  return muted_;
}

}  // namespace vhost
