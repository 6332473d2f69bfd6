// tracing_bus.h - --verbose: prints every transaction on the bus it wraps.
#ifndef VIDORA_HOST_TRACING_BUS_H
#define VIDORA_HOST_TRACING_BUS_H


#include "i2c_bus.h"
#include "mutex.h"

namespace vhost {

class TracingBus final : public I2cBus {
 public:
  explicit TracingBus(I2cBus& inner) : inner_(inner) {}

  bool test(uint32_t address) override;
  int32_t read(uint32_t address) override;
  void write(uint32_t address, uint32_t first, uint32_t second, uint32_t fourth) override;

 private:
  I2cBus& inner_;
  os2::Mutex mutex_;  // keeps a transaction's trace next to what the transaction prints
};

}  // namespace vhost

#endif
