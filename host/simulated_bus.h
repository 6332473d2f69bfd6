// simulated_bus.h - the simulated card's I2C bus: one PLL tuner, or nothing, answers on it.
//
// With a V4L2 radio (--radio) the card is the same; each tuning is then also applied to the
// radio, and the tuner's line shows what the radio reports instead of the bytes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "i2c_bus.h"
#include "pll_tuner.h"
#include "mutex.h"
#include "v4l2_radio.h"

namespace vhost {

class SimulatedBus final : public I2cBus {
 public:
  // `tunerAddress`: where the tuner answers (8-bit form); empty: nothing answers.
  // `radio`, when given, receives every tuning.
  explicit SimulatedBus(std::optional<uint8_t> tunerAddress,
                        std::unique_ptr<V4l2Radio> radio = nullptr);

  bool Test(uint32_t address) override;
  int32_t Read(uint32_t address) override;
  // Prints the tuner's line after a divider write, or a NACK line where nothing answers.
  void Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;
  // Called, on the tuning thread, with the tuner's "101.70 MHz unmuted" after each tuning.
  void OnTuned(std::function<void(const std::string&)> observer);
  // Called, on the tuning thread, with the band's mute after each tuning (the sound follows it).
  void OnMuted(std::function<void(bool)> observer);

 private:
  bool Answers(uint32_t address) const REQUIRES(mutex_);
  std::string RadioLine() REQUIRES(mutex_);

  base::Mutex mutex_;  // modules call from their own threads too
  std::optional<PllTuner> tuner_ GUARDED_BY(mutex_);
  const std::unique_ptr<V4l2Radio> radio_ PT_GUARDED_BY(mutex_);
  std::function<void(const std::string&)> onTuned_ GUARDED_BY(mutex_);
  std::function<void(bool)> onMuted_ GUARDED_BY(mutex_);
};

}  // namespace vhost
