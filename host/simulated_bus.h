// simulated_bus.h - the simulated card's I2C bus: one PLL tuner, or nothing, answers on it.
#ifndef VIDORA_HOST_SIMULATED_BUS_H
#define VIDORA_HOST_SIMULATED_BUS_H

#include <functional>
#include <optional>
#include <string>

#include "i2c_bus.h"
#include "pll_tuner.h"
#include "mutex.h"

namespace vhost {

class SimulatedBus final : public I2cBus {
 public:
  // `tuner_address`: where the tuner answers (8-bit form); empty: nothing answers.
  explicit SimulatedBus(std::optional<uint8_t> tuner_address);

  bool test(uint32_t address) override;
  int32_t read(uint32_t address) override;
  // Prints the tuner's line after a divider write, or a NACK line where nothing answers.
  void write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;
  // Called, on the tuning thread, with the tuner's "101.70 MHz unmuted" after each tuning.
  void on_tuned(std::function<void(const std::string&)> observer);

 private:
  bool answers(uint32_t address) const REQUIRES(mutex_);

  os2::Mutex mutex_;  // modules call from their own threads too
  std::optional<PllTuner> tuner_ GUARDED_BY(mutex_);
  std::function<void(const std::string&)> on_tuned_ GUARDED_BY(mutex_);
};

}  // namespace vhost

#endif
