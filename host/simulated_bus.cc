#include "simulated_bus.h"

#include "console.h"

namespace vhost {

SimulatedBus::SimulatedBus(std::optional<uint8_t> tunerAddress, std::unique_ptr<V4l2Radio> radio,
                           std::optional<OnAir> band)
    : radio_(std::move(radio)), band_(std::move(band)) {
  if (tunerAddress) tuner_.emplace(*tunerAddress);
}

// The R/W bit is not part of the address; anything wider than a byte addresses no device.
bool SimulatedBus::Answers(uint32_t address) const {
  return tuner_ && address <= 0xFF && (address & 0xFE) == tuner_->Address();
}

bool SimulatedBus::Test(uint32_t address) {
  base::MutexLock lock(mutex_);
  return Answers(address);
}

int32_t SimulatedBus::Read(uint32_t address) {
  base::MutexLock lock(mutex_);
  return Answers(address) ? tuner_->StatusByte() : -1;
}

void SimulatedBus::Write(uint32_t address, uint32_t first, uint32_t second, uint32_t) {
  // A byte-wide bus carries the low eight bits of whatever a module passes.
  auto b1 = static_cast<uint8_t>(first), b2 = static_cast<uint8_t>(second);
  base::MutexLock lock(mutex_);
  if (!Answers(address)) {
    PrintLine(Format("i2c 0x%02x: NACK (write 0x%02x 0x%02x dropped)", address, b1, b2));
    return;
  }
  if (auto line = tuner_->Receive(b1, b2)) {
    TunerState state;
    const std::string radioLine = Tune(state);
    PrintLine(radio_ ? radioLine : *line);
    if (onMuted_) onMuted_(tuner_->Muted());
    if (onTuned_) onTuned_(state);
  }
}

// Applies the tuning to the radio, if any, and says what the tuner now has; with a radio, the
// tuner line's "tuner 0xc2: 101.70 MHz unmuted (radio /dev/radio0: 101.700 MHz, signal 100%,
// stereo)".
std::string SimulatedBus::Tune(TunerState& state) {
  const int64_t khz = tuner_->FrequencyHz() / 1000;
  if (!radio_) {
    state.khz = khz;
    state.muted = tuner_->Muted();
    state.device = "card";
    if (band_) band_->Receive(khz, state);
    return {};
  }
  V4l2Radio::Reading reading = radio_->Apply(tuner_->FrequencyHz(), tuner_->Muted());
  state = std::move(reading.state);
  return Format("tuner 0x%02x: %s (%s)", tuner_->Address(), tuner_->Tuning().c_str(),
                reading.text.c_str());
}

void SimulatedBus::OnTuned(Observer observer) {
  base::MutexLock lock(mutex_);
  onTuned_ = std::move(observer);
}


void SimulatedBus::OnMuted(std::function<void(bool)> observer) {
  base::MutexLock lock(mutex_);
  onMuted_ = std::move(observer);
}

}  // namespace vhost
