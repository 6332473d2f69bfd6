// i2c_bus.h - the card's I2C bus as the host's services reach it.
//
// Addresses are in the modules' 8-bit form: the 7-bit address shifted left by one. Every
// implementation accepts calls from any thread.
#pragma once

#include <cstdint>

namespace vhost {

class I2cBus {
 public:
  virtual ~I2cBus() = default;
  // Presence test: true if a device acknowledges `address`.
  virtual bool Test(uint32_t address) = 0;
  // Reads one byte from the device; -1 if nothing answers.
  virtual int32_t Read(uint32_t address) = 0;
  // Sends `first` and then `second` to the device. `fourth` is the modules' extra argument (1).
  virtual void Write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) = 0;
};

}  // namespace vhost
