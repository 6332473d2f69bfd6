// simulated_bus.h - the simulated card's I2C bus: one PLL tuner, or nothing, answers on it.
//
// With a V4L2 radio (--radio) the card is the same; each tuning is then also applied to the
// radio, and the tuner's line shows what the radio reports instead of the bytes. Without one, a
// band (--on-air) says what the tuner receives at each frequency.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "i2c_bus.h"
#include "mutex.h"
#include "on_air.h"
#include "pll_tuner.h"
#include "tuner_state.h"
#include "v4l2_radio.h"

namespace vhost {

class SimulatedBus final : public I2cBus {
 public:
  // `tunerAddress`: where the tuner answers (8-bit form); empty: nothing answers.
  // `radio`, when given, receives every tuning; else `band`, when given, is what is on the air.
  explicit SimulatedBus(std::optional<uint8_t> tunerAddress,
                        std::unique_ptr<V4l2Radio> radio = nullptr,
                        std::optional<OnAir> band = std::nullopt);

  bool Test(uint32_t address) override;
  int32_t Read(uint32_t address) override;
  // Prints the tuner's line after a divider write, or a NACK line where nothing answers.
  void Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;
  // Called, on the tuning thread, with what the tuner has after each tuning.
  using Observer = std::function<void(const TunerState&)>;
  void OnTuned(Observer observer);
  // Called, on the tuning thread, with the band's mute after each tuning (the sound follows it).
  void OnMuted(std::function<void(bool)> observer);

 private:
  bool Answers(uint32_t address) const REQUIRES(mutex_);
  std::string Tune(TunerState& state) REQUIRES(mutex_);

  base::Mutex mutex_;  // modules call from their own threads too
  std::optional<PllTuner> tuner_ GUARDED_BY(mutex_);
  const std::unique_ptr<V4l2Radio> radio_ PT_GUARDED_BY(mutex_);
  const std::optional<OnAir> band_;
  Observer onTuned_ GUARDED_BY(mutex_);
  std::function<void(bool)> onMuted_ GUARDED_BY(mutex_);
};

}  // namespace vhost
