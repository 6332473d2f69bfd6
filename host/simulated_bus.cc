#include "simulated_bus.h"

#include "console.h"

namespace vhost {

SimulatedBus::SimulatedBus(std::optional<uint8_t> tuner_address) {
  if (tuner_address) tuner_.emplace(*tuner_address);
}

// The R/W bit is not part of the address; anything wider than a byte addresses no device.
bool SimulatedBus::answers(uint32_t address) const {
  return tuner_ && address <= 0xFF && (address & 0xFE) == tuner_->address();
}

bool SimulatedBus::test(uint32_t address) {
  os2::MutexLock lock(mutex_);
  return answers(address);
}

int32_t SimulatedBus::read(uint32_t address) {
  os2::MutexLock lock(mutex_);
  return answers(address) ? tuner_->status() : -1;
}

void SimulatedBus::write(uint32_t address, uint32_t first, uint32_t second, uint32_t) {
  // A byte-wide bus carries the low eight bits of whatever a module passes.
  auto b1 = static_cast<uint8_t>(first), b2 = static_cast<uint8_t>(second);
  os2::MutexLock lock(mutex_);
  if (!answers(address)) {
    print_line(format("i2c 0x%02x: NACK (write 0x%02x 0x%02x dropped)", address, b1, b2));
    return;
  }
  if (auto line = tuner_->receive(b1, b2)) {
    print_line(*line);
    if (on_tuned_) on_tuned_(tuner_->tuning());
  }
}

void SimulatedBus::on_tuned(std::function<void(const std::string&)> observer) {
  os2::MutexLock lock(mutex_);
  on_tuned_ = std::move(observer);
}

}  // namespace vhost
